// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClockSync.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

namespace {

// Passes page texts and date headers as plain strings to the clock code, with a fake setter that
// records times instead of changing the system clock. The parser looks for a usable Universal
// line, falls back on the date header if there is none, and hands the time to the setter. The
// outcome goes into a result structure, from which the user message is then built. Separate tests
// cover the listing of time lines and the conversion to Unix seconds, which refuses dates that do
// not exist.
struct SWanted {
    int nYear, nMonth, nDay, nHour, nMinute, nSecond;
};

} // namespace

// The first line that qualifies is used: it contains Universal, though not at its start, has a
// colon and does not begin with Time. Its first word is ignored, and the next four are read as
// month, day, year and time.
TEST(ClockSync, ReadsTheUniversalTimeLineAndSetsTheClock) {
    struct SCase {
        const char* pszWhy;
        // The rows show how lenient the reading is. Month case and a trailing dot do not matter,
        // and `29th` and `7h:8m:9s` count by their leading digits as 29 and 7, 8, 9. A month
        // written out in full, such as December, yields month 1.
        std::string strPage;
        SWanted wanted;
    } cases[] = {
        {"the documented line",
         "A Dec. 17, 2026 13:53:44 UTC Universal Time",
         {2026, 12, 17, 13, 53, 44}},
        {"month in capitals", "X DEC 17 2026 01:02:03 Universal", {2026, 12, 17, 1, 2, 3}},
        {"full month name reads as January",
         "X December 17 2026 01:02:03 Universal",
         {2026, 1, 17, 1, 2, 3}},
        {"page around it, CR LF, leading blanks",
         "<HTML>\r\n<TITLE>What time is it?</TITLE>\r\n   <BR> Mar. 1, 2028 23:59:59 UTC\t"
         "Universal Time\r\n<BR>Mar. 1, 2028 06:59:59 PM EST Eastern Time\r\n",
         {2028, 3, 1, 23, 59, 59}},
        {"a line starting with Time is skipped",
         "Time Jan 2 2027 10:00:00 Universal\nB Feb 3 2027 11:12:13 Universal",
         {2027, 2, 3, 11, 12, 13}},
        {"a line without ':' is skipped",
         "A Jan 2 2027 10 00 00 Universal\nB Jul 4 2027 05:06:07 Universal",
         {2027, 7, 4, 5, 6, 7}},
        {"Universal at the very start is skipped",
         "Universal Jan 2 2027 10:00:00\nB Aug 9 2027 08:09:10 Universal",
         {2027, 8, 9, 8, 9, 10}},
        {"leading digits of a word", "A Feb 29th 2028 7h:8m:9s Universal", {2028, 2, 29, 7, 8, 9}},
    };
    for (const SCase& c : cases) {
        CFakeClockSetter setter;
        SClockSyncResult result;
        ASSERT_EQ(SyncClockFromResponse(c.strPage, setter, &result), 1) << c.pszWhy;
        EXPECT_EQ(result.eResult, EClockSync::Updated) << c.pszWhy;
        // Stops the test if nothing was set, since the next line reads the first element.
        ASSERT_EQ(setter.GetSetTimes().size(), 1u) << c.pszWhy;
        SSystemTime st = setter.GetSetTimes()[0];
        EXPECT_EQ(st.nYear, c.wanted.nYear) << c.pszWhy;
        EXPECT_EQ(st.nMonth, c.wanted.nMonth) << c.pszWhy;
        EXPECT_EQ(st.nDay, c.wanted.nDay) << c.pszWhy;
        EXPECT_EQ(st.nHour, c.wanted.nHour) << c.pszWhy;
        EXPECT_EQ(st.nMinute, c.wanted.nMinute) << c.pszWhy;
        EXPECT_EQ(st.nSecond, c.wanted.nSecond) << c.pszWhy;
        // The page's weekday and fraction are not filled in; both fields stay 0.
        EXPECT_EQ(st.nDayOfWeek, 0) << c.pszWhy;
        EXPECT_EQ(st.nMilliseconds, 0) << c.pszWhy;
    }
}

// The header is a fallback with a strict format: short weekday and month names in either case, a
// numeric day, a four-digit year and GMT. `+0000` is refused although it means the same time zone.
// An empty header counts as absent, so the result stays NoTimeLine instead of Unreadable.
TEST(ClockSync, ReadsTheDateHeaderOfAPageWithoutATimeLine) {
    const std::string strPage = "<html>Hello</html>";
    struct SCase {
        const char* pszDate;
        EClockSync eResult;
    } cases[] = {
        {"Sun, 03 Jan 2027 04:50:07 GMT", EClockSync::Updated},
        {"sun, 03 jan 2027 04:50:07 GMT", EClockSync::Updated},
        {"Sun, 03 Jan 2027 04:50:07 +0000", EClockSync::Unreadable},
        {"Sunday, 03-Jan-27 04:50:07 GMT", EClockSync::Unreadable},
        {"Sun, 03 Janvier 2027 04:50:07 GMT", EClockSync::Unreadable},
        {"Sun, 3x Jan 2027 04:50:07 GMT", EClockSync::Unreadable},
        {"", EClockSync::NoTimeLine},
    };
    for (const SCase& c : cases) {
        CFakeClockSetter setter;
        SClockSyncResult result;
        SyncClockFromResponse(strPage, setter, &result, c.pszDate);
        EXPECT_EQ(result.eResult, c.eResult) << c.pszDate;
        // An unreadable header must not reach the setter at all.
        EXPECT_EQ(setter.GetSetTimes().size(), c.eResult == EClockSync::Updated ? 1u : 0u)
            << c.pszDate;
    }
    SSystemTime st;
    ASSERT_EQ(ReadDateHeader("Sun, 03 Jan 2027 04:50:07 GMT", &st), EClockSync::Updated);
    // Packs the date into one number: 2027 * 10000 + 1 * 100 + 3 = 20270103. The time below works
    // the same way, 04:50:07 giving 45007.
    EXPECT_EQ(st.nYear * 10000 + st.nMonth * 100 + st.nDay, 20270103);
    EXPECT_EQ(st.nHour * 10000 + st.nMinute * 100 + st.nSecond, 45007);

    // A page with its own time line is read as before, whatever the header.
    CFakeClockSetter setter;
    SClockSyncResult result;
    SyncClockFromResponse("A Dec. 17, 2026 13:53:44 UTC Universal Time", setter, &result,
                          "Sun, 03 Jan 2027 04:50:07 GMT");
    ASSERT_EQ(setter.GetSetTimes().size(), 1u);
    // The page says 2026 and the header 2027, so the year shows which of the two was used.
    EXPECT_EQ(setter.GetSetTimes()[0].nYear, 2026);
    // A time line that cannot be read is no page of the other kind.
    SyncClockFromResponse("A Dec. 17, 2026 13:53 Universal", setter, &result,
                          "Sun, 03 Jan 2027 04:50:07 GMT");
    // `13:53` lacks the seconds, but the line still counts as the page's time line. Its failure is
    // final, and the valid header is not tried.
    EXPECT_EQ(result.eResult, EClockSync::Unreadable);
}

// Separates four kinds of failure: no answer, no usable line, a line that cannot be read, and a
// readable time that is refused. The first three carry error 0; a refusal carries the system's
// error number, whose text becomes the message. The twenty nines given as an hour must end as a
// refusal and not wrap round to a valid hour.
TEST(ClockSync, LeavesTheClockAloneWhenThePageDoesNotSayTheTime) {
    struct SCase {
        const char* pszWhy;
        std::string strPage;
        EClockSync eResult;
        int nError;
        const char* pszMessage;
    } cases[] = {
        {"empty answer", "", EClockSync::NoAnswer, 0,
         "Unable to retrieve time information from specified URL"},
        {"no Universal line", "A Dec. 17, 2026 13:53:44 EST Eastern Time\n", EClockSync::NoTimeLine,
         0, "The page at the specified URL holds no Universal Time line"},
        {"binary", std::string("\x01\xff:\x80Universal\x00\x02", 12), EClockSync::NoTimeLine, 0,
         "The page at the specified URL holds no Universal Time line"},
        {"too few words", "A Dec. 17, 2026 13:53 Universal", EClockSync::Unreadable, 0,
         "The Universal Time line of the page at the specified URL could not be read"},
        {"letters for the hour", "A Dec. 17, 2026 ab:53:44 UTC Universal Time",
         EClockSync::Unreadable, 0,
         "The Universal Time line of the page at the specified URL could not be read"},
        {"letters for the day and year", "A Dec. xx, yyyy 13:53:44 UTC Universal Time",
         EClockSync::Unreadable, 0,
         "The Universal Time line of the page at the specified URL could not be read"},
        {"no such day", "A Feb. 30, 2026 13:53:44 UTC Universal Time", EClockSync::Refused, EINVAL,
         "Invalid argument"},
        {"hour 24", "A Feb. 3, 2026 24:00:00 UTC Universal Time", EClockSync::Refused, EINVAL,
         "Invalid argument"},
        {"year before 1970", "A Dec. 31, 1969 23:59:59 UTC Universal Time", EClockSync::Refused,
         EINVAL, "Invalid argument"},
        {"a flood of digits", "A Dec. 17, 2026 99999999999999999999:00:00 Universal",
         EClockSync::Refused, EINVAL, "Invalid argument"},
    };
    for (const SCase& c : cases) {
        CFakeClockSetter setter;
        SClockSyncResult result;
        EXPECT_EQ(SyncClockFromResponse(c.strPage, setter, &result), 0) << c.pszWhy;
        EXPECT_EQ(result.eResult, c.eResult) << c.pszWhy;
        EXPECT_EQ(result.nError, c.nError) << c.pszWhy;
        // Impossible dates are rejected before a time is recorded, so the clock stays untouched in
        // these cases as well.
        EXPECT_TRUE(setter.GetSetTimes().empty()) << c.pszWhy;
        // The message depends on the result alone, so the failure kind and error number must both
        // be filled in by then.
        SUserMessage message = ClockSyncMessage(result);
        EXPECT_EQ(message.strText, c.pszMessage) << c.pszWhy;
        EXPECT_EQ(message.strTitle, "Error") << c.pszWhy;
        EXPECT_EQ(message.eIcon, EMessageIcon::Information) << c.pszWhy;
    }
}

// Here the page is valid and the setter itself fails. EPERM has to pass through the result
// unchanged to produce the system's own wording.
TEST(ClockSync, ReportsTheSystemsRefusal) {
    CFakeClockSetter setter;
    setter.SetFailError(EPERM);
    SClockSyncResult result;
    EXPECT_EQ(SyncClockFromResponse("A Dec. 17, 2026 13:53:44 UTC Universal Time", setter, &result),
              0);
    EXPECT_EQ(result.eResult, EClockSync::Refused);
    EXPECT_EQ(ClockSyncMessage(result).strText, "Operation not permitted");
}

TEST(ClockSync, SuccessMessage) {
    SClockSyncResult result;
    result.eResult = EClockSync::Updated;
    SUserMessage message = ClockSyncMessage(result);
    EXPECT_EQ(message.strText, "Your computer's clock was updated.");
    EXPECT_EQ(message.strTitle, "System Time Updated");
}

// A line is listed if it contains Time after its start, has a colon and has enough words. The
// first word is dropped and the next five are joined by single blanks, which is why the Eastern
// line loses its seventh word, Time, while the Universal line keeps it.
TEST(ClockSync, TestButtonListsTheTimeLines) {
    std::string strPage = "<TITLE>What time is it?</TITLE>\r\n"
                          "<BR>Dec. 17, 13:53:44 UTC\t\tUniversal Time\r\n"
                          "  <BR>Dec. 17, 08:53:44 AM EST\t\tEastern Time\r\n"
                          "Time: at the start\r\n"
                          "Short: Time x\r\n"
                          "no colon Time here at all today\r\n";
    SUserMessage message = TestTimePageResponse(strPage);
    EXPECT_EQ(message.strText, "17, 13:53:44 UTC Universal Time\n"
                               "17, 08:53:44 AM EST Eastern\n");
    EXPECT_EQ(message.strTitle, "Results From Naval Observatory");

    SUserMessage empty = TestTimePageResponse("");
    EXPECT_EQ(empty.strText, "Unable to retrieve time information from specified URL");
    EXPECT_EQ(empty.strTitle, "Failure");
    // This failure uses the exclamation icon, unlike the failures of the real update, which use
    // the information icon.
    EXPECT_EQ(empty.eIcon, EMessageIcon::Exclamation);

    // A page without time lines still answers, with nothing to show.
    EXPECT_EQ(TestTimePageResponse("hello\n").strText, "");
}

TEST(ClockSetter, RefusesTimesThatDoNotExist) {
    struct SCase {
        // The third value is the weekday, left at 0 since it plays no part in the result; the day
        // of the month is the fourth.
        SSystemTime st;
        bool bValid;
        // Compared for valid rows alone. For 17 December 2026, 20804 days * 86400 + 50024 seconds
        // = 1797515624. The year 2028 has a 29 February, but 2100 does not, being divisible by 100
        // and not by 400.
        time_t nSeconds;
    } cases[] = {
        {{1970, 1, 0, 1, 0, 0, 0, 0}, true, 0},
        {{2026, 12, 0, 17, 13, 53, 44, 0}, true, 1797515624},
        {{2028, 2, 0, 29, 0, 0, 0, 0}, true, 1835395200},
        {{2027, 2, 0, 29, 0, 0, 0, 0}, false, 0},
        {{2100, 2, 0, 29, 0, 0, 0, 0}, false, 0},
        {{2026, 4, 0, 31, 0, 0, 0, 0}, false, 0},
        {{2026, 13, 0, 1, 0, 0, 0, 0}, false, 0},
        {{2026, 0, 0, 1, 0, 0, 0, 0}, false, 0},
        {{2026, 1, 0, 1, 23, 60, 0, 0}, false, 0},
        {{2026, 1, 0, 1, 23, 59, 60, 0}, false, 0},
        {{1969, 12, 0, 31, 23, 59, 59, 0}, false, 0},
    };
    for (const SCase& c : cases) {
        // Starts at -1 because the first row expects 0; a conversion that returned true without
        // storing anything would otherwise go unnoticed.
        time_t nSeconds = -1;
        EXPECT_EQ(SystemTimeToUnix(c.st, &nSeconds), c.bValid)
            << c.st.nYear << "-" << c.st.nMonth << "-" << c.st.nDay;
        if (c.bValid) {
            EXPECT_EQ(nSeconds, c.nSeconds) << c.st.nYear << "-" << c.st.nMonth;
        }
    }
}
