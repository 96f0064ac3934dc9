// SPDX-License-Identifier: GPL-3.0-or-later
#include "SoundPlayer.h"

#include <canberra.h>
#include <dlfcn.h>

#include <condition_variable>
#include <mutex>

namespace {

// libcanberra and the sound stack behind it are opened at the first sound,
// not at start: most runs never play one.
struct SCanberra {
    // The signatures must match libcanberra's own declarations: the pointers come from dlsym, so
    // the compiler cannot check them.
    int (*context_create)(ca_context**) = nullptr;
    int (*context_destroy)(ca_context*) = nullptr;
    int (*context_play_full)(ca_context*, uint32_t, ca_proplist*, ca_finish_callback_t,
                             void*) = nullptr;
    int (*proplist_create)(ca_proplist**) = nullptr;
    int (*proplist_destroy)(ca_proplist*) = nullptr;
    int (*proplist_sets)(ca_proplist*, const char*, const char*) = nullptr;

    bool Bound() const {
        return context_create && context_destroy && context_play_full && proplist_create &&
               proplist_destroy && proplist_sets;
    }
};

template <typename F> void Bind(void* pLibrary, F& function, const char* pszName) {
    function = reinterpret_cast<F>(::dlsym(pLibrary, pszName));
}

const SCanberra& Canberra() {
    // Initialized once, even when two threads ask at the same time. The library stays open for the
    // life of the process, since the pointers lead into it.
    static const SCanberra library = [] {
        SCanberra bound;
        void* pLibrary = ::dlopen("libcanberra.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!pLibrary)
            return bound;
        Bind(pLibrary, bound.context_create, "ca_context_create");
        Bind(pLibrary, bound.context_destroy, "ca_context_destroy");
        Bind(pLibrary, bound.context_play_full, "ca_context_play_full");
        Bind(pLibrary, bound.proplist_create, "ca_proplist_create");
        Bind(pLibrary, bound.proplist_destroy, "ca_proplist_destroy");
        Bind(pLibrary, bound.proplist_sets, "ca_proplist_sets");
        // One missing symbol discards the rest, so callers see either a complete set or all nulls.
        return bound.Bound() ? bound : SCanberra{};
    }();
    return library;
}

struct SPlayback {
    std::mutex mutex;
    std::condition_variable done;
    bool bFinished = false;
    int nError = CA_SUCCESS;
};

// Reports the end of playback to the thread waiting in PlaySoundFileToEnd. Notifying under the
// mutex matters: the SPlayback lives on that thread's stack, and the waiter cannot return and
// destroy it until the lock is released.
void OnFinished(ca_context*, uint32_t, int nError, void* pUser) {
    auto* pPlayback = static_cast<SPlayback*>(pUser);
    std::lock_guard lock(pPlayback->mutex);
    pPlayback->bFinished = true;
    pPlayback->nError = nError;
    pPlayback->done.notify_all();
}

} // namespace

int PlaySoundFileToEnd(const std::string& strFile) {
    const SCanberra& ca = Canberra();
    ca_context* pContext = nullptr;
    if (!ca.Bound() || ca.context_create(&pContext) != CA_SUCCESS)
        return 0;
    ca_proplist* pProps = nullptr;
    ca.proplist_create(&pProps);
    ca.proplist_sets(pProps, CA_PROP_MEDIA_FILENAME, strFile.c_str());
    ca.proplist_sets(pProps, CA_PROP_MEDIA_ROLE, "event");
    SPlayback playback;
    int nResult = ca.context_play_full(pContext, 1, pProps, OnFinished, &playback);
    // The wait happens only when the sound was accepted. Its predicate also covers a callback that
    // ran before the wait began, as bFinished is then already true.
    if (nResult == CA_SUCCESS) {
        std::unique_lock lock(playback.mutex);
        playback.done.wait(lock, [&] { return playback.bFinished; });
        // An accepted sound can still fail while playing; the callback's code replaces the first
        // one.
        nResult = playback.nError;
    }
    ca.proplist_destroy(pProps);
    ca.context_destroy(pContext);
    return nResult == CA_SUCCESS ? 1 : 0;
}
