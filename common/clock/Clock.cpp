// SPDX-License-Identifier: MIT
#include "Clock.h"

#include <cerrno>

// Implements the system clock on POSIX calls and derives local time from the virtual Now(), so a
// fake clock steers it too.
std::tm IClock::LocalTime() {
    time_t now = Now();
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

uint32_t CSystemClock::GetTickCount() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    return static_cast<uint32_t>(ms);
}

time_t CSystemClock::Now() { return time(nullptr); }

void CSystemClock::Sleep(uint32_t ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // An interrupted nanosleep leaves the remaining time in ts, so the loop completes the full
    // pause.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

IClock& SystemClock() {
    static CSystemClock clock;
    return clock;
}
