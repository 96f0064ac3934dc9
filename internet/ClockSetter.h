// SPDX-License-Identifier: GPL-3.0-or-later
// Setting the system clock, behind an interface so that everything above it
// can be exercised with a fake: nothing but CSystemClockSetter ever touches
// the machine's real clock.
#pragma once

#include <ctime>
#include <mutex>
#include <string>
#include <vector>

// A broken-down UTC time in the form the clock is set with.
struct SSystemTime {
    int nYear = 0;
    int nMonth = 0; // 1..12
    int nDayOfWeek = 0;
    int nDay = 0;
    int nHour = 0;
    int nMinute = 0;
    int nSecond = 0;
    int nMilliseconds = 0;
};

// Seconds since the epoch for a real moment from 1970 to 9999; false for an
// impossible date or time (30 February, hour 24, second 60, ...), which
// must be refused rather than rolled over into another day.
bool SystemTimeToUnix(const SSystemTime& st, time_t* pSeconds);

class IClockSetter {
public:
    virtual ~IClockSetter() = default;
    // Sets the clock to st (UTC). Returns 1 when the system accepted it;
    // otherwise 0 with an errno value in *pnError (EINVAL for a time that
    // cannot be set, EPERM when the process lacks the right).
    virtual int SetSystemTime(const SSystemTime& st, int* pnError) = 0;
};

// clock_settime(CLOCK_REALTIME): needs CAP_SYS_TIME.
class CSystemClockSetter : public IClockSetter {
public:
    int SetSystemTime(const SSystemTime& st, int* pnError) override;
};

// The process-wide real setter.
IClockSetter& SystemClockSetter();

// Records what it is asked to set. It refuses impossible times the way the
// real one does, and every time with m_nFailError when that is non-zero.
class CFakeClockSetter : public IClockSetter {
public:
    int SetSystemTime(const SSystemTime& st, int* pnError) override;

    std::vector<SSystemTime> GetSetTimes() const {
        std::lock_guard lock(m_mutex);
        return m_arrSet;
    }
    void SetFailError(int nError) {
        std::lock_guard lock(m_mutex);
        m_nFailError = nError;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<SSystemTime> m_arrSet;
    int m_nFailError = 0;
};

// The system's text for an errno value ("Operation not permitted").
std::string SystemErrorText(int nError);
