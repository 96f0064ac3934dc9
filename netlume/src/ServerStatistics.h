// SPDX-License-Identifier: MIT
// Hit counters of the server: today, this week, this month and in total.
// A hit is one accepted connection; the counts restart at the first hit of
// a new local day, week (from Monday 00:00) and month.
#pragma once

#include <ctime>
#include <mutex>

class IClock;

class CServerStatistics {
public:
    enum WHICH { STAT_TODAY = 0, STAT_WEEK = 1, STAT_MONTH = 2, STAT_TOTAL = 3 };

    explicit CServerStatistics(std::time_t tCreated);

    // One hit at the clock's current time.
    void Hit(IClock& clock);
    void Load(long nToday, long nWeek, long nMonth, long nTotal);
    void Get(long& nToday, long& nWeek, long& nMonth, long& nTotal) const;
    // One count by WHICH; -1 for any other value.
    long Count(int nWhich) const;
    std::time_t Created() const { return m_tCreated; }

private:
    mutable std::mutex m_mutex;
    const std::time_t m_tCreated;
    std::time_t m_tLastHit;
    // m_tLastHit in local time, so a hit within the same second needs no
    // conversion.
    std::tm m_tmLastHit;
    int m_nTotal = 0;
    int m_nToday = 0;
    int m_nThisWeek = 0;
    int m_nThisMonth = 0;
};
