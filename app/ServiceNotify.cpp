// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceNotify.h"

#include <dlfcn.h>

#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using NotifyFunction = int (*)(int, const char*);

// The lookup runs once per process and its result is kept, null included, so setting NOTIFY_SOCKET
// after the first call has no effect.
NotifyFunction SdNotify() {
    static const NotifyFunction function = []() -> NotifyFunction {
        const char* pszSocket = std::getenv("NOTIFY_SOCKET");
        if (!pszSocket || !*pszSocket)
            return nullptr;
        // The handle is not closed, because the returned function lives in the library.
        void* pLibrary = ::dlopen("libsystemd.so.0", RTLD_NOW | RTLD_LOCAL);
        return pLibrary ? reinterpret_cast<NotifyFunction>(::dlsym(pLibrary, "sd_notify"))
                        : nullptr;
    }();
    return function;
}

} // namespace

void NotifyServiceReady() {
    if (NotifyFunction notify = SdNotify())
        notify(0, "READY=1");
}

void NotifyServiceStatus(const char* pszLine) {
    if (NotifyFunction notify = SdNotify())
        notify(0, ("STATUS=" + std::string(pszLine)).c_str());
}

void NotifyServiceReloading() {
    NotifyFunction notify = SdNotify();
    if (!notify)
        return;
    // The manager tells this reload from an earlier one by the time it began.
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // Seconds are widened before the multiplication; 12 s and 345678901 ns give 12345678.
    const long long usec = static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
    // Both assignments travel in one message, separated by a newline, so the manager gets the time
    // together with the state it belongs to.
    notify(0, ("RELOADING=1\nMONOTONIC_USEC=" + std::to_string(usec)).c_str());
}

void NotifyServiceStopping() {
    if (NotifyFunction notify = SdNotify())
        notify(0, "STOPPING=1");
}
