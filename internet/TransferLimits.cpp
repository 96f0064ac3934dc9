// SPDX-License-Identifier: GPL-3.0-or-later
#include "TransferLimits.h"

#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <algorithm>

namespace {

// libcurl calls it many times a second while bytes move, and about once a
// second while none do.
int AbortPastTheLimits(void* pLimits, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    const auto* limits = static_cast<const STransferLimits*>(pLimits);
    return limits->Cancelled() || limits->Expired() ? 1 : 0;
}

// The total time-out stands behind the callback, a little later, so that
// the callback is what ends a transfer at the deadline.
constexpr long kBackstopMs = 2000;

} // namespace

void ApplyTransferLimits(void* pCurlHandle, const STransferLimits& limits) {
    CURL* h = static_cast<CURL*>(pCurlHandle);
    long nTimeoutMs = 0; // 0: no total time-out
    if (limits.deadline != STransferLimits::Clock::time_point{}) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            limits.deadline - STransferLimits::Clock::now());
        nTimeoutMs = static_cast<long>(std::max<long long>(0, left.count())) + kBackstopMs;
    }
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, nTimeoutMs);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, AbortPastTheLimits);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &limits);
}
