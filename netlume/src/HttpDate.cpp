// SPDX-License-Identifier: MIT
#include "HttpDate.h"

#include <cstdio>

namespace {
// Indexed by tm_wday, where Sunday is 0. The full names serve FormatDateLine; the other form cuts
// them to three letters.
const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                             "Thursday", "Friday", "Saturday"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string FormatRfc1123Uncached(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3s, %02d %s %04d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}
} // namespace

std::string FormatRfc1123(std::time_t t) {
    // Most answers carry the time of the one file asked for again and again.
    thread_local std::time_t tCached = -1;
    // One copy per thread, so no lock is needed.
    thread_local std::string strCached;
    if (t == tCached)
        return strCached;
    strCached = FormatRfc1123Uncached(t);
    tCached = t;
    return strCached;
}

std::string FormatDateLine(std::time_t t) {
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[64];
    // tm_year counts from 1900: 2026 is 126, which gives 26.
    std::snprintf(buf, sizeof buf, "%s, %02d-%s-%02d %02d:%02d:%02d GMT", kDays[tm.tm_wday],
                  tm.tm_mday, kMonths[tm.tm_mon], tm.tm_year % 100, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return buf;
}

std::time_t MakeGmt(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    // Howard Hinnant's days_from_civil.
    long long y = nYear - (nMonth <= 2 ? 1 : 0);
    // Division rounds toward zero, so negative years are shifted first to round down.
    const long long era = (y >= 0 ? y : y - 399) / 400;
    const long long yoe = y - era * 400;
    // Months count from March as 0, which puts the leap day at the end of the year.
    const long long mp = (nMonth + 9) % 12;
    const long long doy = (153 * mp + 2) / 5 + nDay - 1;
    const long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1 January 1970, y is 1969, era 4, yoe 369, doy 306 and doe 135080: 584388 + 135080 -
    // 719468 = 0.
    const long long days = era * 146097 + doe - 719468;
    return static_cast<std::time_t>(days * 86400 + nHour * 3600LL + nMinute * 60LL + nSecond);
}
