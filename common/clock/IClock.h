// SPDX-License-Identifier: MIT
// The source of time of the program and of libnetlume.so: millisecond ticks,
// wall-clock time, sleep. Installed with the library's headers (a host that
// gives the server its own clock implements it).
#pragma once

#include <cstdint>
#include <ctime>

class IClock {
public:
    virtual ~IClock() = default;
    // Milliseconds since an arbitrary start; wraps at 2^32 like a tick counter.
    virtual uint32_t GetTickCount() = 0;
    // Wall-clock seconds since the epoch.
    virtual time_t Now() = 0;
    // Now() as local broken-down time.
    virtual std::tm LocalTime();
    virtual void Sleep(uint32_t ms) = 0;
};
