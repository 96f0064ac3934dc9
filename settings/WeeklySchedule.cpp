// SPDX-License-Identifier: GPL-3.0-or-later
#include "WeeklySchedule.h"

#include <algorithm>
#include <utility>

namespace {

// Open stretches closer than this are one: periods are set to the minute,
// so 23:59 is as close to the next midnight as a period can come.
constexpr time_t kJoinedGap = 60;

// The days looked at on either side of a time. A stretch of a schedule that
// closes at all is shorter than a week, so one that reaches this far never
// closes.
constexpr int kDaysAround = 8;

// One number of a period text read by position: up to two digits from pos,
// a non-digit (or the end of the text) ending it.
int PeriodNumber(const std::string& text, long pos) {
    int n = 0;
    for (long i = pos; i < pos + 2; ++i) {
        if (i < 0 || i >= static_cast<long>(text.size()) || text[i] < '0' || text[i] > '9')
            break;
        n = n * 10 + (text[i] - '0');
    }
    return n;
}

// The local time nSeconds after the midnight that begins day.
time_t At(const std::tm& day, int nSeconds) {
    std::tm t = day;
    t.tm_hour = nSeconds / 3600;
    t.tm_min = nSeconds / 60 % 60;
    t.tm_sec = nSeconds % 60;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

} // namespace

CWeeklySchedule::SPeriodText CWeeklySchedule::ReadPeriod(const std::string& text) {
    const long last5 = static_cast<long>(text.size()) - 5;
    return {PeriodNumber(text, 0), PeriodNumber(text, 3), PeriodNumber(text, last5),
            PeriodNumber(text, last5 + 3)};
}

CWeeklySchedule::CWeeklySchedule() {
    std::fill(std::begin(m_bDays), std::end(m_bDays), true);
}

CWeeklySchedule::CWeeklySchedule(const int (&bDays)[7], const std::vector<std::string>& periods) {
    for (int i = 0; i < 7; ++i)
        m_bDays[i] = bDays[i] != 0;
    for (const std::string& text : periods) {
        const SPeriodText p = ReadPeriod(text);
        m_periods.push_back(
            {(p.nStartHour * 60 + p.nStartMinute) * 60, (p.nEndHour * 60 + p.nEndMinute) * 60});
    }
}

bool CWeeklySchedule::IsOpenAt(const std::tm& local) const {
    if (!m_bDays[(local.tm_wday + 6) % 7])
        return false;
    if (m_periods.empty())
        return true;
    const int now = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    return std::any_of(m_periods.begin(), m_periods.end(),
                       [now](const SPeriod& p) { return p.nStart <= now && now <= p.nEnd; });
}

bool CWeeklySchedule::StretchAt(time_t t, time_t& tStart, time_t& tEnd) const {
    std::tm local{};
    localtime_r(&t, &local);
    std::vector<std::pair<time_t, time_t>> open;
    time_t tFirst = 0, tLast = 0;
    for (int k = -kDaysAround; k <= kDaysAround; ++k) {
        std::tm day = local;
        day.tm_mday += k;
        const time_t tMidnight = At(day, 0);
        localtime_r(&tMidnight, &day);
        std::tm next = day;
        ++next.tm_mday;
        const time_t tNextMidnight = At(next, 0);
        if (k == -kDaysAround)
            tFirst = tMidnight;
        tLast = tNextMidnight;
        if (!m_bDays[(day.tm_wday + 6) % 7])
            continue;
        if (m_periods.empty())
            open.emplace_back(tMidnight, tNextMidnight);
        for (const SPeriod& p : m_periods)
            if (p.nStart <= p.nEnd)
                open.emplace_back(At(day, p.nStart), At(day, p.nEnd) + 1);
    }
    std::sort(open.begin(), open.end());
    std::vector<std::pair<time_t, time_t>> joined;
    for (const auto& stretch : open) {
        if (!joined.empty() && stretch.first - joined.back().second < kJoinedGap)
            joined.back().second = std::max(joined.back().second, stretch.second);
        else
            joined.push_back(stretch);
    }
    for (const auto& [tFrom, tTo] : joined) {
        if (t < tFrom || t >= tTo)
            continue;
        if (tFrom > tFirst && tTo < tLast) {
            tStart = tFrom;
            tEnd = tTo;
            return true;
        }
        // Never closed: weeks from Monday.
        std::tm monday = local;
        monday.tm_mday -= (local.tm_wday + 6) % 7;
        tStart = At(monday, 0);
        monday.tm_mday += 7;
        tEnd = At(monday, 0);
        return true;
    }
    return false;
}
