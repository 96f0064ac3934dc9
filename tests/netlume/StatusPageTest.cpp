// SPDX-License-Identifier: MIT
// The "~status" page over loopback with a fake clock: the page itself, its
// refresh line, the connection count and the hit counts across resets.
#include "Clock.h"
#include "LoopbackServer.h"

#include <ctime>
#include <gtest/gtest.h>
#include <unistd.h>
#include <vector>

namespace {
// Local (UTC) times: 18-Dec-2026 is a Friday.
time_t At(int nYear, int nMonth, int nDay, int nHour, int nMinute) {
    // tm counts years from 1900 and months from 0, so December 2026 is stored as 126 and 11. The
    // seconds stay 0 from the initializer, and timegm reads the fields as UTC whatever the time
    // zone of the machine.
    std::tm tm{};
    tm.tm_year = nYear - 1900;
    tm.tm_mon = nMonth - 1;
    tm.tm_mday = nDay;
    tm.tm_hour = nHour;
    tm.tm_min = nMinute;
    return timegm(&tm);
}

// The content of the cell after the one holding strLabel.
std::string CellAfter(const std::string& strPage, const std::string& strLabel) {
    // The label must fill its line, so a label that is merely part of a longer text does not
    // match. From the end of that cell, the first line feed ends the next opening tag and the
    // second ends the content: for "<TD ...>", "1", "</TD>" the result is "1".
    const std::string labelCell = "\n" + strLabel + "\n</TD>\n";
    size_t at = strPage.find(labelCell);
    if (at == std::string::npos)
        return "<missing>";
    at = strPage.find('\n', at + labelCell.size()); // the next cell's opening line
    const size_t end = strPage.find('\n', at + 1);
    // Both positions are tested: if at is npos, at + 1 wraps to 0 and end may still find a line
    // feed at the top of the page.
    return at == std::string::npos || end == std::string::npos
               ? "<missing>"
               : strPage.substr(at + 1, end - at - 1);
}

class StatusPage : public ::testing::Test {
protected:
    void SetUp() override {
        // The time is set before Start because the page reports the start time from this clock,
        // here Dec 18, 2026 16:05:00.
        m_clock.SetNow(At(2026, 12, 18, 16, 5));
        m_fixture.m_server.SetClock(&m_clock);
        ASSERT_TRUE(m_fixture.Start());
    }

    // Declared before the server that holds its address, so it is destroyed after it.
    CFakeClock m_clock;
    CLoopbackServer m_fixture;
};

// Compared byte for byte with the answer in ShowsNamesTimesAndCounts. From 16:05 on the 18th to
// 18:10 on the 19th is 26 hours 5 minutes, shown as 1 day 02 hours 05 minutes. The page counts
// itself: with the earlier request the total is 2, while today's count is 1 because that request
// came the day before. The one current connection is the one asking for the page.
const char kExpectedPage[] = R"(HTTP/1.0 200 OK
MIME-Version: 1.0
Server: Pelta/1.0
Date: Saturday, 19-Dec-26 18:10:00 GMT
Content-type: text/html

<HTML>
<META HTTP-EQUIV="Refresh" CONTENT=15>
<TITLE>PELTA Status Information</TITLE>
<H1>Web Server Status</H1>
<HR>
<CENTER>

<TABLE border=1 cellspacing=1 cellpadding=4 >

<TR>
<TD align=CENTER valign=CENTER colspan=3 rowspan=1>
<B>Pelta Status</B>
</TD>
</TR>
<TR>
<TD align=LEFT valign=CENTER colspan=1 rowspan=1>
Server name:
</TD>
<TD align=LEFT valign=CENTER colspan=2 rowspan=1>
cam.example
</TD>
</TR>
<TR>
<TD align=LEFT valign=CENTER colspan=1 rowspan=1>
Company:
</TD>
<TD align=LEFT valign=CENTER colspan=2 rowspan=1>
Example Optics
</TD>
</TR>
<TR>
<TD align=LEFT valign=CENTER colspan=1 rowspan=1>
Server started:
</TD>
<TD align=LEFT valign=CENTER colspan=2 rowspan=1>
Dec 18, 2026 16:05:00
</TD>
</TR>
<TR>
<TD align=LEFT valign=CENTER colspan=1 rowspan=1>
Uptime:
</TD>
<TD align=LEFT valign=CENTER colspan=2 rowspan=1>
1 day 02 hours 05 minutes
</TD>
</TR>
<TR>
<TD align=LEFT valign=TOP colspan=1 rowspan=5>
<B>Statistics</B>
</TD>
<TD align=LEFT valign=CENTER colspan=1 rowspan=1>
Current connections:
</TD>
<TD align=LEFT valign=CENTER colspan=1 rowspan=1>
1
</TD>
</TR>
<TR>
<TD align=LEFT valign=CENTER colspan=1 rowspan=1>
Hits today:
</TD>
<TD align=LEFT valign=CENTER colspan=1 rowspan=1>
1
</TD>
</TR>
<TR>
<TD align=LEFT valign=CENTER colspan=1 rowspan=1>
Hits this week:
</TD>
<TD align=LEFT valign=CENTER colspan=1 rowspan=1>
2
</TD>
</TR>
<TR>
<TD align=LEFT valign=CENTER colspan=1 rowspan=1>
Hits this month:
</TD>
<TD align=LEFT valign=CENTER colspan=1 rowspan=1>
2
</TD>
</TR>
<TR>
<TD align=LEFT valign=CENTER colspan=1 rowspan=1>
Hits total:
</TD>
<TD align=LEFT valign=CENTER colspan=1 rowspan=1>
2
</TD>
</TR>
</TABLE>
</CENTER>
<HR>
<P><I>Pelta/1.0 web server at cam.example</I></P>
</HTML>
)";
} // namespace

TEST_F(StatusPage, ShowsNamesTimesAndCounts) {
    // The names are set after Start and still appear, so a running server takes them up.
    m_fixture.m_server.SetServerName("cam.example");
    m_fixture.m_server.SetCompanyName("Example Optics");
    m_fixture.Get("/missing.htm"); // one hit on the start day
    m_clock.SetNow(At(2026, 12, 19, 18, 10));
    EXPECT_EQ(m_fixture.Get("/~status?15"), kExpectedPage);
}

// No query and a query of 0 both leave the refresh line out, another number is copied into it, and
// the page's name matches in upper case too.
TEST_F(StatusPage, RefreshLineFollowsTheQuery) {
    struct SCase {
        const char* pRequest;
        const char* pRefresh; // null: no refresh line
    };
    const SCase cases[] = {
        {"GET /~status HTTP/1.0", nullptr},
        {"GET /~status?0 HTTP/1.0", nullptr},
        {"GET /~status?15 HTTP/1.0", "<META HTTP-EQUIV=\"Refresh\" CONTENT=15>"},
        {"GET /~STATUS?7 HTTP/1.0", "<META HTTP-EQUIV=\"Refresh\" CONTENT=7>"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pRequest);
        const std::string body = BodyOf(m_fixture.Exchange(std::string(c.pRequest) + "\r\n\r\n"));
        // The expected start runs on to the TITLE line, so a refresh line that should be absent is
        // noticed as well: TITLE must then follow HTML directly.
        const std::string expectedStart = std::string("<HTML>\n") +
                                          (c.pRefresh ? std::string(c.pRefresh) + "\n" : "") +
                                          "<TITLE>PELTA Status Information</TITLE>\n";
        EXPECT_EQ(body.substr(0, expectedStart.size()), expectedStart);
        EXPECT_EQ(body.substr(body.size() - 8), "</HTML>\n");
    }
}

TEST_F(StatusPage, CountsTheOtherOpenConnection) {
    const int idle = m_fixture.Connect();
    ASSERT_GE(idle, 0);
    // connect can return before the server has taken the connection up, so the test waits for the
    // count to reach 1. The idle client and the page's own connection then make 2.
    ASSERT_TRUE(WaitForConnections(m_fixture.m_server, 1));
    const std::string page = m_fixture.Get("/~status");
    close(idle);
    EXPECT_EQ(CellAfter(page, "Current connections:"), "2");
}

TEST(StatusCounts, RestartAtANewDayWeekAndMonth) {
    // One visit to the server: set the clock, make nHits requests, then fetch the page and compare
    // its four counts.
    struct SStep {
        time_t tNow;
        int nHits; // connections before the page; the page is one more
        const char* pToday;
        const char* pWeek;
        const char* pMonth;
        const char* pTotal;
    };
    struct SCase {
        const char* pWhat;
        std::vector<SStep> steps;
    };
    // In the first case two requests and the page give 3; after midnight the page alone makes
    // today 1 while the others go on to 4. 31 January 2027 is a Sunday, so the next day restarts
    // day, week and month together and only the total reaches 3. The last three cases catch short
    // cuts: Wednesday 2 December to Tuesday 8 December is under seven days but a new week, and an
    // equal day or month number does not mean the same day or month.
    const SCase cases[] = {
        {"after midnight, same week and month",
         {{At(2026, 12, 18, 23, 58), 2, "3", "3", "3", "3"},
          {At(2026, 12, 19, 0, 2), 0, "1", "4", "4", "4"}}},
        {"a new month that starts a new week",
         {{At(2027, 1, 31, 23, 59), 1, "2", "2", "2", "2"},
          {At(2027, 2, 1, 0, 1), 0, "1", "1", "1", "3"}}},
        {"the week runs from Monday to Sunday",
         {{At(2026, 12, 14, 0, 0), 0, "1", "1", "1", "1"},
          {At(2026, 12, 20, 23, 59), 0, "1", "2", "2", "2"},
          {At(2026, 12, 21, 0, 0), 0, "1", "1", "3", "3"}}},
        {"six days on, a lower weekday is a new week",
         {{At(2026, 12, 2, 12, 0), 0, "1", "1", "1", "1"},
          {At(2026, 12, 8, 12, 0), 0, "1", "1", "2", "2"}}},
        {"the same day of the next month",
         {{At(2026, 11, 18, 12, 0), 0, "1", "1", "1", "1"},
          {At(2026, 12, 18, 12, 0), 0, "1", "1", "1", "2"}}},
        {"the same month of the next year",
         {{At(2025, 12, 1, 12, 0), 0, "1", "1", "1", "1"},
          {At(2026, 12, 1, 12, 0), 0, "1", "1", "1", "2"}}},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pWhat);
        // Each case gets its own clock and server, so the counts begin at zero and the server
        // starts at the time of the first step.
        CFakeClock clock(c.steps.front().tNow);
        CLoopbackServer fixture;
        fixture.m_server.SetClock(&clock);
        ASSERT_TRUE(fixture.Start());
        for (const SStep& step : c.steps) {
            clock.SetNow(step.tNow);
            for (int i = 0; i < step.nHits; ++i)
                fixture.Get("/missing.htm");
            const std::string page = fixture.Get("/~status");
            const std::vector<std::string> counts = {
                CellAfter(page, "Hits today:"), CellAfter(page, "Hits this week:"),
                CellAfter(page, "Hits this month:"), CellAfter(page, "Hits total:")};
            // Comparing the counts as one vector shows all four in a failure message, which tells
            // a wrong reset from a missed hit.
            const std::vector<std::string> expected = {step.pToday, step.pWeek, step.pMonth,
                                                       step.pTotal};
            EXPECT_EQ(counts, expected);
        }
    }
}

TEST(StatusValues, UpTimeStartTimeAndCounts) {
    CFakeClock clock(At(2026, 12, 18, 16, 5));
    CLoopbackServer fixture;
    fixture.m_server.SetClock(&clock);
    ASSERT_TRUE(fixture.Start());
    EXPECT_EQ(fixture.m_server.StartDateTime(), "Dec 18, 2026 16:05:00");

    struct SCase {
        long nSeconds;
        const char* pUpTime;
    };
    // Seconds are dropped and minutes always appear with two digits. Hours and days are left out
    // when they are zero, so 2 days and 30 seconds read "2 days 00 minutes", and a count of one
    // takes the singular. Days do not roll over into a larger unit.
    const SCase cases[] = {
        {0, "00 minutes"},
        {40, "00 minutes"},
        {60, "01 minute"},
        {61 * 60, "01 hour 01 minute"},
        {2 * 3600 + 59, "02 hours 00 minutes"},
        {86400 + 2 * 3600 + 5 * 60, "1 day 02 hours 05 minutes"},
        {2 * 86400 + 30, "2 days 00 minutes"},
        {400 * 86400 + 23 * 3600 + 59 * 60, "400 days 23 hours 59 minutes"},
    };
    for (const SCase& c : cases) {
        clock.SetNow(At(2026, 12, 18, 16, 5) + c.nSeconds);
        EXPECT_EQ(fixture.m_server.UpTime(), c.pUpTime) << c.nSeconds << " s";
    }

    // The two indexes here that name no counter come back as their own text; 0 and 3, read further
    // down, give today's count and the total.
    EXPECT_EQ(fixture.m_server.Statistics(7), "7");
    EXPECT_EQ(fixture.m_server.Statistics(-1), "-1");

    // The uptime cases left the clock more than 400 days ahead. Back on the start day, both
    // requests below fall on the same date, so no reset disturbs the loaded counts.
    clock.SetNow(At(2026, 12, 18, 17, 0));
    fixture.Get("/missing.htm");
    // Loading replaces the counts, the earlier request included. The next request adds one to
    // each, turning 5, 6, 7, 8 into 6, 7, 8, 9.
    fixture.m_server.LoadStatCounts(5, 6, 7, 8);
    fixture.Get("/missing.htm");
    long today = 0, week = 0, month = 0, total = 0;
    fixture.m_server.GetStatCounts(today, week, month, total);
    EXPECT_EQ(std::vector<long>({today, week, month, total}), std::vector<long>({6, 7, 8, 9}));
    EXPECT_EQ(fixture.m_server.Statistics(0), "6");
    EXPECT_EQ(fixture.m_server.Statistics(3), "9");
}
