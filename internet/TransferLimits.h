// SPDX-License-Identifier: GPL-3.0-or-later
// What bounds an upload job as a whole, beside the per-wait time-outs: a
// deadline that no server can stretch (an answer trickling in for ever), and
// a flag that ends it at once when the program stops.
#pragma once

#include <atomic>
#include <chrono>
#include <memory>

struct STransferLimits {
    using Clock = std::chrono::steady_clock;

    Clock::time_point deadline{};                     // the epoch: none
    std::shared_ptr<const std::atomic<bool>> pCancel; // null: never cancelled

    bool Cancelled() const { return pCancel && pCancel->load(std::memory_order_relaxed); }
    bool Expired() const { return deadline != Clock::time_point{} && Clock::now() >= deadline; }
};

// Makes every transfer of the libcurl easy handle end once the limits are
// cancelled or past their deadline (libcurl then reports
// CURLE_ABORTED_BY_CALLBACK). limits must outlive every transfer of the
// handle until the next call.
void ApplyTransferLimits(void* pCurlHandle, const STransferLimits& limits);
