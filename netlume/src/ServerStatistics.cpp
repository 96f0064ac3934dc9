// SPDX-License-Identifier: MIT
#include "ServerStatistics.h"

#include "Clock.h"
#include "LocalTimeFormat.h"
#include "netlume/Netlume.h"

#include <algorithm>
#include <cstdio>

namespace {
// The day number of the Monday that starts the week of tm.
long long WeekStart(const std::tm& tm) {
    // tm_wday counts from Sunday as 0, so adding 6 modulo 7 gives the days since Monday: Wednesday
    // (3) gives 2, and Sunday (0) gives 6, which keeps Sunday in the week that began six days
    // earlier.
    return LocalDayNumber(tm) - (tm.tm_wday + 6) % 7;
}
} // namespace

CServerStatistics::CServerStatistics(std::time_t tCreated)
    : m_tCreated(tCreated), m_tLastHit(tCreated), m_tmLastHit(LocalTimeOf(tCreated)) {}

// The resets come before the increments, so the first hit of a new period leaves its count at 1.
// The total is never reset here.
void CServerStatistics::Hit(IClock& clock) {
    std::lock_guard lock(m_mutex);
    // The clock is read under the lock, so the times stored in m_tLastHit follow the order in
    // which hits are counted.
    const std::time_t now = clock.Now();
    // Day, week and month change only with the second.
    if (now != m_tLastHit) {
        const std::tm nowTm = LocalTimeOf(now);
        const std::tm& lastTm = m_tmLastHit;
        // Whole dates are compared, so the same day of a later month (or the
        // same month of a later year) still starts a new count.
        if (LocalDayNumber(nowTm) != LocalDayNumber(lastTm))
            m_nToday = 0;
        if (nowTm.tm_mon != lastTm.tm_mon || nowTm.tm_year != lastTm.tm_year)
            m_nThisMonth = 0;
        // Week starts are compared apart from the month: going from Wednesday the 31st to Thursday
        // the 1st clears the month count but keeps the week count.
        if (WeekStart(nowTm) != WeekStart(lastTm))
            m_nThisWeek = 0;
        m_tLastHit = now;
        m_tmLastHit = nowTm;
    }
    ++m_nTotal;
    ++m_nToday;
    ++m_nThisWeek;
    ++m_nThisMonth;
}

// m_tLastHit stays as it is, so the loaded counts are taken to belong to the day, week and month
// of that time, and the next Hit clears those whose period has passed.
void CServerStatistics::Load(long nToday, long nWeek, long nMonth, long nTotal) {
    std::lock_guard lock(m_mutex);
    m_nToday = static_cast<int>(nToday);
    m_nThisWeek = static_cast<int>(nWeek);
    m_nThisMonth = static_cast<int>(nMonth);
    m_nTotal = static_cast<int>(nTotal);
}

// One lock covers all four reads, so the counts belong to the same moment. Reading resets nothing:
// after midnight nToday keeps the old count until the next Hit.
void CServerStatistics::Get(long& nToday, long& nWeek, long& nMonth, long& nTotal) const {
    std::lock_guard lock(m_mutex);
    nToday = m_nToday;
    nWeek = m_nThisWeek;
    nMonth = m_nThisMonth;
    nTotal = m_nTotal;
}

long CServerStatistics::Count(int nWhich) const {
    std::lock_guard lock(m_mutex);
    switch (nWhich) {
    case STAT_TODAY:
        return m_nToday;
    case STAT_WEEK:
        return m_nThisWeek;
    case STAT_MONTH:
        return m_nThisMonth;
    case STAT_TOTAL:
        return m_nTotal;
    default:
        return -1;
    }
}

// A selector outside the range comes back as its own text, so 7 gives "7", and the -1 of Count
// does not show up here.
std::string CNetlume::Statistics(int nWhich) const {
    const bool bCount =
        nWhich >= CServerStatistics::STAT_TODAY && nWhich <= CServerStatistics::STAT_TOTAL;
    return std::to_string(bCount ? m_pStatistics->Count(nWhich) : nWhich);
}

void CNetlume::LoadStatCounts(long nToday, long nWeek, long nMonth, long nTotal) {
    m_pStatistics->Load(nToday, nWeek, nMonth, nTotal);
}

void CNetlume::GetStatCounts(long& nToday, long& nWeek, long& nMonth, long& nTotal) const {
    m_pStatistics->Get(nToday, nWeek, nMonth, nTotal);
}

namespace {
// Before the first start the creation of the server stands in for it.
std::time_t StartOf(std::time_t tStart, const CServerStatistics& statistics) {
    return tStart ? tStart : statistics.Created();
}
} // namespace

std::string CNetlume::StartDateTime() const {
    return FormatLocalTime("%b %d, %Y %H:%M:%S",
                           LocalTimeOf(StartOf(m_tStartTime, *m_pStatistics)));
}

std::string CNetlume::UpTime() const {
    // A clock set back to before the start gives 0 instead of a negative time.
    const long long elapsed =
        std::max<long long>(0, m_pClock->Now() - StartOf(m_tStartTime, *m_pStatistics));
    // For 93784 seconds, days is 1, hours is 26 - 24 = 2 and minutes is 1563 - 1560 = 3, so the
    // text is "1 day 02 hours 03 minutes". Leftover seconds are dropped.
    const long long days = elapsed / 86400;
    const long long hours = elapsed / 3600 - 24 * days;
    const long long minutes = elapsed / 60 - 60 * (elapsed / 3600);
    char buf[96];
    std::string text;
    if (days > 0) {
        std::snprintf(buf, sizeof buf, days == 1 ? "%lld day " : "%lld days ", days);
        text += buf;
    }
    if (hours > 0) {
        std::snprintf(buf, sizeof buf, hours == 1 ? "%02lld hour " : "%02lld hours ", hours);
        text += buf;
    }
    // The minutes are written even when 0, so the text is never empty, while zero days or hours
    // are left out: "1 day 05 minutes".
    std::snprintf(buf, sizeof buf, minutes == 1 ? "%02lld minute" : "%02lld minutes", minutes);
    text += buf;
    return text;
}
