// SPDX-License-Identifier: GPL-3.0-or-later
#include "ServiceNotify.h"

#include <dlfcn.h>

#include <cstdlib>
#include <string>

namespace {

using NotifyFunction = int (*)(int, const char*);

// Looks up sd_notify once per process and keeps the answer, null included, so both notifiers cost
// one check afterwards and do nothing without a socket name, library or symbol. The library is not
// closed again, because the pointer refers into it.
NotifyFunction SdNotify() {
    static const NotifyFunction function = []() -> NotifyFunction {
        const char* pszSocket = std::getenv("NOTIFY_SOCKET");
        if (!pszSocket || !*pszSocket)
            return nullptr;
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
