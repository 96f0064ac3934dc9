// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClockSetter.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// Checks a broken-down UTC time, turns it into Unix seconds and passes it to the system clock or
// to a recording fake. Both setters call SystemTimeToUnix first, so an impossible date ends in
// EINVAL before the clock or the record is touched.
bool IsLeapYear(int nYear) {
    return (nYear % 4 == 0 && nYear % 100 != 0) || nYear % 400 == 0;
}

// nMonth indexes the table, so it must be 1 to 12; SystemTimeToUnix checks it first.
int DaysInMonth(int nYear, int nMonth) {
    static const int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return nMonth == 2 && IsLeapYear(nYear) ? 29 : kDays[nMonth - 1];
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
long long DaysFromCivil(int nYear, int nMonth, int nDay) {
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    long long y = nYear - (nMonth <= 2 ? 1 : 0);
    long long era = y / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (nMonth + (nMonth > 2 ? -3 : 9)) + 2) / 5 + nDay - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // For 1970-01-01, y is 1969, era 4, yoe 369, doy 306 and doe 135080; 584388 + 135080 - 719468
    // gives 0.
    return era * 146097 + doe - 719468;
}

} // namespace

// *pSeconds is written only on success. nDayOfWeek is not looked at.
bool SystemTimeToUnix(const SSystemTime& st, time_t* pSeconds) {
    if (st.nYear < 1970 || st.nYear > 9999 || st.nMonth < 1 || st.nMonth > 12)
        return false;
    if (st.nDay < 1 || st.nDay > DaysInMonth(st.nYear, st.nMonth))
        return false;
    if (st.nHour < 0 || st.nHour > 23 || st.nMinute < 0 || st.nMinute > 59 || st.nSecond < 0 ||
        st.nSecond > 59 || st.nMilliseconds < 0 || st.nMilliseconds > 999)
        return false;
    long long nSeconds = DaysFromCivil(st.nYear, st.nMonth, st.nDay) * 86400LL + st.nHour * 3600LL +
                         st.nMinute * 60LL + st.nSecond;
    *pSeconds = static_cast<time_t>(nSeconds);
    return true;
}

int CSystemClockSetter::SetSystemTime(const SSystemTime& st, int* pnError) {
    time_t nSeconds = 0;
    if (!SystemTimeToUnix(st, &nSeconds)) {
        *pnError = EINVAL;
        return 0;
    }
    // At most 999 ms becomes 999000000 ns, below the full second that clock_settime would reject.
    timespec ts{nSeconds, static_cast<long>(st.nMilliseconds) * 1000000L};
    if (clock_settime(CLOCK_REALTIME, &ts) != 0) {
        *pnError = errno;
        return 0;
    }
    *pnError = 0;
    return 1;
}

IClockSetter& SystemClockSetter() {
    static CSystemClockSetter setter;
    return setter;
}

int CFakeClockSetter::SetSystemTime(const SSystemTime& st, int* pnError) {
    std::lock_guard lock(m_mutex);
    time_t nSeconds = 0;
    if (!SystemTimeToUnix(st, &nSeconds)) {
        *pnError = EINVAL;
        return 0;
    }
    // Tested after the date, so an impossible time reports EINVAL even when a failure is set.
    // Neither case is recorded.
    if (m_nFailError != 0) {
        *pnError = m_nFailError;
        return 0;
    }
    m_arrSet.push_back(st);
    *pnError = 0;
    return 1;
}

std::string SystemErrorText(int nError) {
    char szBuffer[256];
    // The GNU strerror_r returns the text, which may not be in the buffer.
    return strerror_r(nError, szBuffer, sizeof szBuffer);
}
