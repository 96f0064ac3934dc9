// SPDX-License-Identifier: MIT
// Local times in the server's page and log forms, with English month names
// whatever the locale.
#pragma once

#include <ctime>
#include <string>

// The broken-down local time of t.
std::tm LocalTimeOf(std::time_t t);

// Formats with the codes %d (two-digit day), %b (month abbreviation), %y,
// %Y, %H, %M, %S and %%; every other character is copied.
std::string FormatLocalTime(const char* pPattern, const std::tm& tm);

// Consecutive numbers of the local calendar days, for comparing dates.
long long LocalDayNumber(const std::tm& tm);
