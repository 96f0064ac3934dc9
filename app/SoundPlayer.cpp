#include "SoundPlayer.h"

#include <canberra.h>

#include <condition_variable>
#include <mutex>

namespace {

struct SPlayback {
    std::mutex mutex;
    std::condition_variable done;
    bool bFinished = false;
    int nError = CA_SUCCESS;
};

void OnFinished(ca_context*, uint32_t, int nError, void* pUser) {
    auto* pPlayback = static_cast<SPlayback*>(pUser);
    std::lock_guard lock(pPlayback->mutex);
    pPlayback->bFinished = true;
    pPlayback->nError = nError;
    pPlayback->done.notify_all();
}

} // namespace

int PlaySoundFileToEnd(const std::string& strFile) {
    ca_context* pContext = nullptr;
    if (ca_context_create(&pContext) != CA_SUCCESS)
        return 0;
    ca_proplist* pProps = nullptr;
    ca_proplist_create(&pProps);
    ca_proplist_sets(pProps, CA_PROP_MEDIA_FILENAME, strFile.c_str());
    ca_proplist_sets(pProps, CA_PROP_MEDIA_ROLE, "event");
    SPlayback playback;
    int nResult = ca_context_play_full(pContext, 1, pProps, OnFinished, &playback);
    if (nResult == CA_SUCCESS) {
        std::unique_lock lock(playback.mutex);
        playback.done.wait(lock, [&] { return playback.bFinished; });
        nResult = playback.nError;
    }
    ca_proplist_destroy(pProps);
    ca_context_destroy(pContext);
    return nResult == CA_SUCCESS ? 1 : 0;
}
