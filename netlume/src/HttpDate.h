// SPDX-License-Identifier: MIT
// GMT dates in the server's header forms, with English names whatever the
// locale.
#pragma once

#include <ctime>
#include <string>

// "Last-Modified" form: "Fri, 18 Dec 2026 16:05:00 GMT".
std::string FormatRfc1123(std::time_t t);
// "Date" form: "Friday, 18-Dec-26 16:05:00 GMT".
std::string FormatDateLine(std::time_t t);
// Days-from-civil conversion of a GMT broken-down date (no time zone lookup).
std::time_t MakeGmt(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond);
