// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundPlayer.h"

#include "ModuleLoader.h"

#include <canberra.h>

#include <condition_variable>
#include <mutex>

namespace {

// libcanberra and the sound stack behind it are opened at the first sound,
// not at start: most runs never play one.
struct SCanberra {
    int (*context_create)(ca_context**) = nullptr;
    int (*context_destroy)(ca_context*) = nullptr;
    int (*context_play_full)(ca_context*, uint32_t, ca_proplist*, ca_finish_callback_t,
                             void*) = nullptr;
    int (*proplist_create)(ca_proplist**) = nullptr;
    int (*proplist_destroy)(ca_proplist*) = nullptr;
    int (*proplist_sets)(ca_proplist*, const char*, const char*) = nullptr;

    // The calls are used together, so one missing pointer makes the whole table unusable.
    bool Bound() const {
        return context_create && context_destroy && context_play_full && proplist_create &&
               proplist_destroy && proplist_sets;
    }
};

// The static is filled at the first call, and a failure is kept too: later sounds do not try to
// open the library again.
const SCanberra& Canberra() {
    static const SCanberra library = [] {
        // Open for the rest of the process: the bound calls live in it.
        static CModuleLoader canberra;
        SCanberra bound;
        using L = CModuleLoader;
        // When opening or binding fails, an empty table is returned instead of bound, which may be
        // partly filled.
        if (!canberra.OpenLibrary("libcanberra.so.0") ||
            !canberra.Bind({L::Symbol("ca_context_create", bound.context_create),
                            L::Symbol("ca_context_destroy", bound.context_destroy),
                            L::Symbol("ca_context_play_full", bound.context_play_full),
                            L::Symbol("ca_proplist_create", bound.proplist_create),
                            L::Symbol("ca_proplist_destroy", bound.proplist_destroy),
                            L::Symbol("ca_proplist_sets", bound.proplist_sets)}))
            return SCanberra{};
        return bound;
    }();
    return library;
}

// Shared by the waiting thread and the finish callback. It lives on the stack of
// PlaySoundFileToEnd, which therefore must not return while a callback is still due.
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
    // Notified with the mutex held, so the waiting thread cannot return and destroy the condition
    // variable while it is in use here.
    pPlayback->done.notify_all();
}

} // namespace

int PlaySoundFileToEnd(const std::string& strFile) {
    const SCanberra& ca = Canberra();
    ca_context* pContext = nullptr;
    // Bound is tested first, as context_create is null when the library is not there.
    if (!ca.Bound() || ca.context_create(&pContext) != CA_SUCCESS)
        return 0;
    ca_proplist* pProps = nullptr;
    ca.proplist_create(&pProps);
    ca.proplist_sets(pProps, CA_PROP_MEDIA_FILENAME, strFile.c_str());
    ca.proplist_sets(pProps, CA_PROP_MEDIA_ROLE, "event");
    SPlayback playback;
    // The id can be a constant because each call makes its own context and plays one sound in it.
    int nResult = ca.context_play_full(pContext, 1, pProps, OnFinished, &playback);
    // The callback comes only for a sound that was accepted; waiting after a refusal would never
    // end.
    if (nResult == CA_SUCCESS) {
        std::unique_lock lock(playback.mutex);
        // The flag covers a sound that finishes before the wait begins, when the notification has
        // already passed.
        playback.done.wait(lock, [&] { return playback.bFinished; });
        nResult = playback.nError;
    }
    ca.proplist_destroy(pProps);
    ca.context_destroy(pContext);
    return nResult == CA_SUCCESS ? 1 : 0;
}
