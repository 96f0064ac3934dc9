// SPDX-License-Identifier: GPL-3.0-or-later
// The stretches of open schedule that timelapse films follow.
#include "WeeklySchedule.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Local time zone for one test, the one before restored.
class CZoneScope {
public:
    explicit CZoneScope(const char* pszZone) {
        // The old value is copied before setenv runs, because setenv may invalidate the pointer
        // that getenv returned.
        if (const char* old = std::getenv("TZ"))
            m_strOld = old, m_bHadOld = true;
        setenv("TZ", pszZone, 1);
        tzset();
    }
    ~CZoneScope() {
        if (m_bHadOld)
            setenv("TZ", m_strOld.c_str(), 1);
        else
            unsetenv("TZ");
        // The C library keeps its own zone state, so it is read again after the variable has been
        // put back.
        tzset();
    }

private:
    std::string m_strOld;
    // Tells a TZ that was set but empty from one that was not set at all, which the destructor has
    // to unset.
    bool m_bHadOld = false;
};

struct SWhen {
    int nDay, nHour, nMinute, nSecond;
};

// December 2026 (the 14th is a Monday), or nMonth of 2027, local time.
time_t At(SWhen w, int nYear = 2026, int nMonth = 12) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, so December 2026 goes in as 126 and 11.
    t.tm_year = nYear - 1900;
    t.tm_mon = nMonth - 1;
    t.tm_mday = w.nDay;
    t.tm_hour = w.nHour;
    t.tm_min = w.nMinute;
    t.tm_sec = w.nSecond;
    // With -1, mktime works out from the zone whether summer time holds. The clock change test
    // needs this, as its start lies before the change and its end after it.
    t.tm_isdst = -1;
    return std::mktime(&t);
}

// "1111100": Monday to Friday.
CWeeklySchedule Schedule(const char* pszDays, const std::vector<std::string>& periods) {
    // pszDays must hold seven characters, Monday first; "0000110" sets indexes 4 and 5, Friday and
    // Saturday.
    int days[7];
    for (int i = 0; i < 7; ++i)
        days[i] = pszDays[i] == '1';
    return CWeeklySchedule(days, periods);
}

} // namespace

// The expected end is the first second outside the stretch: a period to 12:00 still covers
// 12:00:00, so its end is 12:00:01. Periods whose ends lie a minute apart join, also over midnight
// (23:59 to 00:00) and from Sunday to Monday. An empty period list means whole days, whose stretch
// ends at 00:00 of the next closed day.
TEST(WeeklySchedule, AStretchRunsFromItsFirstPeriodToTheEndOfItsLast) {
    // Must outlive the loop, since At converts through the local zone in each case.
    const CZoneScope zone("UTC");
    const std::vector<std::string> twoPeriods{"08:00  -  12:00", "13:00  -  17:00"};
    // Closed cases leave start and end zeroed, and the loop skips them before comparing.
    struct SCase {
        const char* pszWhat;
        const char* pszDays;
        std::vector<std::string> periods;
        SWhen at;
        bool bOpen;
        SWhen start, end;
    } cases[] = {
        {"inside the first of two periods",
         "1111111",
         twoPeriods,
         {15, 10, 0, 0},
         true,
         {15, 8, 0, 0},
         {15, 12, 0, 1}},
        {"the last second of a period",
         "1111111",
         twoPeriods,
         {15, 17, 0, 0},
         true,
         {15, 13, 0, 0},
         {15, 17, 0, 1}},
        {"between two periods", "1111111", twoPeriods, {15, 12, 30, 0}, false, {}, {}},
        {"periods a minute apart are one",
         "1111111",
         {"08:00  -  12:00", "12:01  -  17:00"},
         {15, 16, 0, 0},
         true,
         {15, 8, 0, 0},
         {15, 17, 0, 1}},
        {"all day on Friday and Saturday spans the midnight",
         "0000110",
         {"00:00  -  23:59"},
         {18, 10, 0, 0},
         true,
         {18, 0, 0, 0},
         {19, 23, 59, 1}},
        {"an evening and the next morning across the week's end",
         "1000001",
         {"00:00  -  06:00", "20:00  -  23:59"},
         {21, 3, 0, 0},
         true,
         {20, 20, 0, 0},
         {21, 6, 0, 1}},
        {"whole days up to the day off",
         "1111101",
         {},
         {18, 10, 0, 0},
         true,
         {13, 0, 0, 0},
         {19, 0, 0, 0}},
        {"the day off", "1111101", {}, {19, 10, 0, 0}, false, {}, {}},
        {"a schedule that never closes gives the week",
         "1111111",
         {},
         {18, 10, 0, 0},
         true,
         {14, 0, 0, 0},
         {21, 0, 0, 0}},
        {"a period ending before it starts",
         "1111111",
         {"23:00  -  22:00"},
         {15, 23, 30, 0},
         false,
         {},
         {}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const CWeeklySchedule schedule = Schedule(c.pszDays, c.periods);
        time_t tStart = 0, tEnd = 0;
        // A wrong open state ends the whole test here, so the times below are compared only for a
        // stretch that was reported.
        ASSERT_EQ(schedule.StretchAt(At(c.at), tStart, tEnd), c.bOpen);
        if (!c.bOpen)
            continue;
        EXPECT_EQ(tStart, At(c.start));
        EXPECT_EQ(tEnd, At(c.end));
    }
}

// Sunday's evening period joins with the morning after it, here from Saturday 20:00 to Sunday
// 06:00:01. The clock jumps from 02:00 to 03:00 in between, so ten hours on the wall are nine
// elapsed hours; adding fixed seconds to the start would miss the end by an hour.
TEST(WeeklySchedule, AStretchAcrossTheClockChangeKeepsItsWallClockEnds) {
    const CZoneScope zone("Europe/Berlin");
    // Summer time begins in the night of the 28th of March 2027.
    const CWeeklySchedule schedule = Schedule("1111111", {"00:00  -  06:00", "20:00  -  23:59"});
    time_t tStart = 0, tEnd = 0;
    ASSERT_TRUE(schedule.StretchAt(At({28, 4, 0, 0}, 2027, 3), tStart, tEnd));
    EXPECT_EQ(tStart, At({27, 20, 0, 0}, 2027, 3));
    EXPECT_EQ(tEnd, At({28, 6, 0, 1}, 2027, 3));
    EXPECT_EQ(tEnd - tStart, 9 * 3600 + 1);
}
