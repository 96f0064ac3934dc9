// SPDX-License-Identifier: GPL-3.0-or-later
#include "CurlGlobal.h"

#include <curl/curl.h>

#include <mutex>

void CurlGlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}
