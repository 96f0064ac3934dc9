// SPDX-License-Identifier: GPL-3.0-or-later
// When to try a network camera again after a failure: at once the first
// time, then after 1, 2, 4, ... seconds up to a cap, so a camera that is
// gone is not asked ten times a second by the live view; the first success
// starts over.
#pragma once

#include <algorithm>
#include <chrono>

class CBackOff {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds kFirst{1000};
    static constexpr std::chrono::milliseconds kCap{15000};

    bool Ready(Clock::time_point now = Clock::now()) const { return now >= m_next; }
    void Failed(Clock::time_point now = Clock::now()) {
        m_next = now + m_delay;
        m_delay = std::min(m_delay * 2, std::chrono::milliseconds(kCap));
    }
    void Succeeded() {
        m_next = {};
        m_delay = kFirst;
    }

private:
    Clock::time_point m_next{};
    std::chrono::milliseconds m_delay{kFirst};
};
