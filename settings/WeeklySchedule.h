// SPDX-License-Identifier: GPL-3.0-or-later
// The weekly schedule of timed captures: the days it is on (Monday = 0) and,
// on each of them, its periods ("08:00  -  17:30", read by position; no
// period is the whole day). It answers whether a capture may happen at a
// time, and which stretch of open schedule a time belongs to.
#pragma once

#include <ctime>
#include <string>
#include <vector>

class CWeeklySchedule {
public:
    // Every day on, no periods: always open.
    CWeeklySchedule();
    CWeeklySchedule(const int (&bDays)[7], const std::vector<std::string>& periods);

    // The four numbers of a period text, each read by position: the start
    // at characters 1-2 and 4-5, the end at the first two and the last two
    // of the last five; a non-digit ends a number, no digit gives 0.
    struct SPeriodText {
        int nStartHour, nStartMinute, nEndHour, nEndMinute;
    };
    static SPeriodText ReadPeriod(const std::string& text);

    // Open at this local time: both ends of a period count, to the second, so
    // 08:00 - 17:30 allows 08:00:00 through 17:30:00. A period that ends
    // before it starts allows nothing.
    bool IsOpenAt(const std::tm& local) const;

    // The stretch of open schedule that holds t, [tStart, tEnd). Periods less
    // than a minute apart (12:00 then 12:01, or 23:59 then the next day's
    // 00:00) are one stretch, across days and across the week's end. A
    // schedule that never closes gives the week holding t, from Monday 00:00.
    // False when the schedule is closed at t.
    bool StretchAt(time_t t, time_t& tStart, time_t& tEnd) const;

    bool operator==(const CWeeklySchedule&) const = default;

private:
    struct SPeriod {
        int nStart; // seconds after midnight
        int nEnd;   // the last second allowed
        bool operator==(const SPeriod&) const = default;
    };
    bool m_bDays[7];
    std::vector<SPeriod> m_periods;
};
