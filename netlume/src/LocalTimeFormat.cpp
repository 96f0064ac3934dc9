// SPDX-License-Identifier: MIT
#include "LocalTimeFormat.h"

#include "HttpDate.h"

#include <cstdio>

namespace {
// Turns times into text and day numbers without the C library's locale-dependent formatting.
// LocalTimeOf breaks a time down, and its result feeds FormatLocalTime, which expands the pattern
// code by code, and LocalDayNumber.
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

void AppendNumber(std::string& out, int nValue, int nDigits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*d", nDigits, nValue);
    out += buf;
}
} // namespace

std::tm LocalTimeOf(std::time_t t) {
    std::tm tm{};
    localtime_r(&t, &tm);
    return tm;
}

std::string FormatLocalTime(const char* pPattern, const std::tm& tm) {
    std::string out;
    for (const char* p = pPattern; *p; ++p) {
        // A percent sign at the very end has no code after it and is copied, which keeps the loop
        // from stepping past the terminator.
        if (*p != '%' || !p[1]) {
            out += *p;
            continue;
        }
        switch (*++p) {
        case 'd':
            AppendNumber(out, tm.tm_mday, 2);
            break;
        case 'b':
            // The double remainder keeps the index within 0 to 11 even for a negative month: -1
            // gives 11, "Dec".
            out += kMonths[(tm.tm_mon % 12 + 12) % 12];
            break;
        case 'y':
            AppendNumber(out, (tm.tm_year % 100 + 100) % 100, 2);
            break;
        case 'Y':
            AppendNumber(out, tm.tm_year + 1900, 4);
            break;
        case 'H':
            AppendNumber(out, tm.tm_hour, 2);
            break;
        case 'M':
            AppendNumber(out, tm.tm_min, 2);
            break;
        case 'S':
            AppendNumber(out, tm.tm_sec, 2);
            break;
        default:
            out += *p;
            break;
        }
    }
    return out;
}

long long LocalDayNumber(const std::tm& tm) {
    // Taking the local date as a GMT midnight keeps days evenly spaced, even when a clock change
    // makes one 23 or 25 hours long.
    return MakeGmt(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, 0, 0, 0) / 86400;
}
