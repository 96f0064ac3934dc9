// SPDX-License-Identifier: GPL-3.0-or-later
// A clock standing still at one local time, whatever the time zone.
#pragma once

#include "Clock.h"

class CFixedLocalClock : public CFakeClock {
public:
    CFixedLocalClock(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
        m_local.tm_year = nYear - 1900;
        m_local.tm_mon = nMonth - 1;
        m_local.tm_mday = nDay;
        m_local.tm_hour = nHour;
        m_local.tm_min = nMinute;
        m_local.tm_sec = nSecond;
    }
    std::tm LocalTime() override {
        ++m_nReads;
        return m_local;
    }
    int Reads() const { return m_nReads; }

private:
    std::tm m_local{};
    int m_nReads = 0;
};
