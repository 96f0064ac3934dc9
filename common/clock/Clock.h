// SPDX-License-Identifier: MIT
// The program's one source of time: millisecond ticks, wall-clock time, sleep.
// Everything that waits or reads the time takes an IClock, so tests drive a
// CFakeClock instead of waiting.
#pragma once

#include "IClock.h"

#include <cstdint>
#include <ctime>
#include <mutex>

// CLOCK_MONOTONIC ticks, time(), localtime_r, nanosleep.
class CSystemClock : public IClock {
public:
    uint32_t GetTickCount() override;
    time_t Now() override;
    void Sleep(uint32_t ms) override;
};

// The process-wide system clock.
IClock& SystemClock();

// A clock that moves only when told to; Sleep advances it instead of waiting.
class CFakeClock : public IClock {
public:
    explicit CFakeClock(time_t now = 0, uint32_t ticks = 0) : m_now(now), m_ticks(ticks) {}

    uint32_t GetTickCount() override {
        std::lock_guard lock(m_mutex);
        return m_ticks;
    }
    time_t Now() override {
        std::lock_guard lock(m_mutex);
        return m_now + static_cast<time_t>(m_subSecond / 1000);
    }
    void Sleep(uint32_t ms) override {
        std::lock_guard lock(m_mutex);
        m_slept += ms;
        ++m_sleepCalls;
        AdvanceLocked(ms);
    }

    void Advance(uint32_t ms) {
        std::lock_guard lock(m_mutex);
        AdvanceLocked(ms);
    }
    void SetNow(time_t now) {
        std::lock_guard lock(m_mutex);
        m_now = now;
        m_subSecond = 0;
    }
    uint64_t TotalSlept() {
        std::lock_guard lock(m_mutex);
        return m_slept;
    }
    int SleepCalls() {
        std::lock_guard lock(m_mutex);
        return m_sleepCalls;
    }

private:
    void AdvanceLocked(uint32_t ms) {
        m_ticks += ms; // wraps like the real counter
        m_subSecond += ms;
    }

    std::mutex m_mutex;
    time_t m_now;
    uint32_t m_ticks;
    uint64_t m_subSecond = 0;
    uint64_t m_slept = 0;
    int m_sleepCalls = 0;
};
