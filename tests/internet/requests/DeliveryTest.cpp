// SPDX-License-Identifier: GPL-3.0-or-later
// The time page and the support report over a real loopback server.
#include "ClockSync.h"
#include "DiagnosticsReport.h"
#include "LocalHttpServer.h"

#include <gtest/gtest.h>

class DeliveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root.Write("time.html", "<HTML><TITLE>What time is it?</TITLE><PRE>\r\n"
                                  "<BR> Dec. 17, 2026 13:53:44 UTC\t\tUniversal Time\r\n"
                                  "<BR> Dec. 17, 2026 08:53:44 AM EST\t\tEastern Time\r\n"
                                  "</PRE></HTML>\r\n");
        m_root.Write("empty.html", "");
        ASSERT_GT(m_server.Port(), 0) << "fixture server did not start";
    }
    CTempDir m_root, m_log;
    CLocalHttpServer m_server{m_root.Root(), m_log.Root()};
};

TEST_F(DeliveryTest, ClockFromATimePage) {
    CFakeClockSetter setter;
    EXPECT_EQ(SyncClockFromTimePage(m_server.Url("/time.html"), setter), 1);
    ASSERT_EQ(setter.GetSetTimes().size(), 1u);
    SSystemTime st = setter.GetSetTimes()[0];
    EXPECT_EQ(st.nYear * 10000 + st.nMonth * 100 + st.nDay, 20261217);
    EXPECT_EQ(st.nHour * 10000 + st.nMinute * 100 + st.nSecond, 135344);
    EXPECT_EQ(m_server.Request(1).strUserAgent, "Pictova");

    SUserMessage updated = GetAndSetClock(m_server.Url("/time.html"), setter);
    EXPECT_EQ(updated.strTitle, "System Time Updated");
}

// Any web server tells the time in its Date header: a page without a
// Universal Time line sets the clock from that, while a time page of old
// (ClockFromATimePage, whose server sends today's Date) keeps its line.
TEST_F(DeliveryTest, ClockFromAnyServersDateHeader) {
    CFakeClockSetter setter;
    EXPECT_EQ(SyncClockFromTimePage(m_server.Url("/dated"), setter), 1);
    ASSERT_EQ(setter.GetSetTimes().size(), 1u);
    const SSystemTime st = setter.GetSetTimes()[0];
    EXPECT_EQ(st.nYear * 10000 + st.nMonth * 100 + st.nDay, 20270103);
    EXPECT_EQ(st.nHour * 10000 + st.nMinute * 100 + st.nSecond, 45007);
    EXPECT_EQ(TestTimePage(m_server.Url("/dated")).strText,
              "Date: Sun, 03 Jan 2027 04:50:07 GMT\n");
    CFakeClockSetter untouched;
    SClockSyncResult result;
    EXPECT_EQ(SyncClockFromTimePage(m_server.Url("/dated?date=yesterday"), untouched, &result), 0);
    EXPECT_EQ(result.eResult, EClockSync::Unreadable);
    EXPECT_TRUE(untouched.GetSetTimes().empty());
}

TEST_F(DeliveryTest, ClockButtonsWhenThePageGivesNothing) {
    struct SCase {
        const char* pszWhy;
        std::string strUrl;
    } cases[] = {
        {"empty page", m_server.Url("/empty.html")},
        {"nothing listens", "http://127.0.0.1:1/time.html"},
    };
    for (const SCase& c : cases) {
        CFakeClockSetter setter;
        SUserMessage set = GetAndSetClock(c.strUrl, setter);
        EXPECT_EQ(set.strText, "Unable to retrieve time information from specified URL")
            << c.pszWhy;
        EXPECT_EQ(set.strTitle, "Error") << c.pszWhy;
        EXPECT_TRUE(setter.GetSetTimes().empty()) << c.pszWhy;
        SUserMessage test = TestTimePage(c.strUrl);
        EXPECT_EQ(test.strText, "Unable to retrieve time information from specified URL")
            << c.pszWhy;
        EXPECT_EQ(test.strTitle, "Failure") << c.pszWhy;
    }
}

TEST_F(DeliveryTest, TestButtonOverThePage) {
    SUserMessage message = TestTimePage(m_server.Url("/time.html"));
    EXPECT_EQ(message.strText, "Dec. 17, 2026 13:53:44 UTC\nDec. 17, 2026 08:53:44 AM\n");
    EXPECT_EQ(message.strTitle, "Results From Naval Observatory");
}

TEST_F(DeliveryTest, ReportPostedToTheSupportServer) {
    SSupportAddress address =
        MakeSupportAddress("127.0.0.1:" + std::to_string(m_server.Port()), "");
    std::string strReport = "PICTOVA DIAGNOSTIC SUPPORT\r\nProblem: a&b=c?\r\n*** END ***";
    EXPECT_NE(SendReport(address, "me&you=us@example.org", strReport), 0);
    SSeenRequest seen = m_server.Request(1);
    EXPECT_EQ(seen.strMethod, "POST");
    EXPECT_EQ(seen.strPath, "/cgi/pictova_diags.asp");
    EXPECT_EQ(seen.strContentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.strBody, "EMAIL=me&you=us@example.org&DATA=PICTOVA+DIAGNOSTIC+SUPPORT%0d%0a"
                            "Problem:+a%26b=c%3f%0d%0a***+END+***");
}
