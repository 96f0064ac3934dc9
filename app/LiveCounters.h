// SPDX-License-Identifier: GPL-3.0-or-later
// The live view's figures for the metrics: shared by every live view the
// program starts, so they run on across a restart of the server.
#pragma once

#include <atomic>
#include <cstdint>

struct SLiveCounters {
    std::atomic<int> nViewers{0};
    std::atomic<uint64_t> nFramesSent{0};
};
