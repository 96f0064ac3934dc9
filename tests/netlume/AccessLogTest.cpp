// SPDX-License-Identifier: MIT
// The access log over loopback with a fake clock: which answers write a
// line, the line itself, the daily file and SetLogFile.
#include "Clock.h"
#include "LoopbackServer.h"

#include <ctime>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/time.h>
#include <thread>
#include <vector>

namespace {
// Turns a UTC date and time into a time_t. struct tm counts years from 1900 and months from 0, so
// December 2026 becomes 126 and 11. timegm reads the fields as UTC, so the result does not depend
// on the time zone of the machine, as it would with mktime.
time_t At(int nYear, int nMonth, int nDay, int nHour, int nMinute, int nSecond) {
    std::tm tm{};
    tm.tm_year = nYear - 1900;
    tm.tm_mon = nMonth - 1;
    tm.tm_mday = nDay;
    tm.tm_hour = nHour;
    tm.tm_min = nMinute;
    tm.tm_sec = nSecond;
    return timegm(&tm);
}

// A file that cannot be opened gives an empty string, so a log that does not exist yet compares
// equal to one without lines. Binary mode keeps the bytes as they were written.
std::string ReadText(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Starts a server with its log switched on and a clock that moves only when a test sets it, so
// whole log lines can be compared, time included. The tests send requests through m_fixture and
// then call LogOf, which waits for the conversations to end before it reads the file.
class AccessLog : public ::testing::Test {
protected:
    void SetUp() override {
        m_clock.SetNow(At(2026, 12, 18, 16, 5, 7));
        CNetlume& server = m_fixture.m_server;
        server.SetClock(&m_clock);
        server.SetDefaultFiles("index.htm");
        std::filesystem::create_directories(m_fixture.Path("logs"));
        server.SetLogDirectory(m_fixture.Path("logs"));
        server.ActivateLogFile(1);
        // The 1043 bytes come back as the size field of the expected lines.
        m_fixture.WriteFile("root/a.htm", std::string(1043, 'a'));
        // docs has a default file and list has none, so a request for /docs is answered with a
        // redirect and one for /list with a directory index.
        m_fixture.WriteFile("root/docs/index.htm", "<HTML></HTML>");
        m_fixture.WriteFile("root/list/x.txt", "x");
        m_fixture.WriteFile("root/cgi-bin/x.sh", "#!/bin/sh\necho 'HTTP/1.0 200 OK'\n", 0755);
        ASSERT_TRUE(m_fixture.Start());
    }

    // The day's log once every conversation has ended.
    std::string LogOf(const char* pDate) {
        // A line is written after its answer has gone out, so reading without this wait could miss
        // the last one. EXPECT is used because the fatal ASSERT form does not compile in a
        // function that returns a value.
        EXPECT_TRUE(m_fixture.Settle());
        return ReadText(m_fixture.Path(std::string("logs/www-access.") + pDate));
    }

    // Declared before m_fixture and so destroyed after it: the server holds a pointer to this
    // clock.
    CFakeClock m_clock;
    CLoopbackServer m_fixture;
};
} // namespace

// A HEAD answer is logged with the size of the file, 1043, although no body is sent; 304 and 404
// are logged with 0.
TEST_F(AccessLog, FileAnswersWriteOneLineAndOtherAnswersNone) {
    struct SCase {
        const char* pRequest;
        const char* pLine; // null: no line
    };
    const SCase cases[] = {
        {"GET /a.htm HTTP/1.0\r\n\r\n",
         "UNKNOWN - - [18/Dec/2026:16:05:07 - 0700] \"GET /a.htm HTTP/1.0\" 200 1043"},
        {"HEAD /a.htm HTTP/1.0\r\n\r\n",
         "UNKNOWN - - [18/Dec/2026:16:05:07 - 0700] \"HEAD /a.htm HTTP/1.0\" 200 1043"},
        {"GET /a.htm HTTP/1.0\r\nIf-Modified-Since: Fri, 01 Jan 2038 00:00:00 GMT\r\n\r\n",
         "UNKNOWN - - [18/Dec/2026:16:05:07 - 0700] \"GET /a.htm HTTP/1.0\" 304 0"},
        {"GET /none.htm HTTP/1.0\r\n\r\n",
         "UNKNOWN - - [18/Dec/2026:16:05:07 - 0700] \"GET /none.htm HTTP/1.0\" 404 0"},
        {"GET /docs HTTP/1.0\r\n\r\n", nullptr},                     // redirect
        {"GET /list HTTP/1.0\r\n\r\n", nullptr},                     // directory index
        {"GET /~status HTTP/1.0\r\n\r\n", nullptr},                  // status page
        {"GET /cgi-bin/x.sh HTTP/1.0\r\n\r\n", nullptr},             // CGI by GET
        {"POST /cgi-bin/x.sh HTTP/1.0\r\n\r\n", nullptr},            // CGI
        {"GET /cgi-bin/imagemap/nav?1,2 HTTP/1.0\r\n\r\n", nullptr}, // image map
        {"FETCH /a.htm HTTP/1.0\r\n\r\n", nullptr},                  // 599
        {"GET /../a.htm HTTP/1.0\r\n\r\n", nullptr},                 // ".." refusal
    };
    // Grows by one line for each case that logs, and the whole file is compared after every
    // request. A case without a line therefore has to leave the log exactly as it was.
    std::string expected;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pRequest);
        const std::string answer = m_fixture.Exchange(c.pRequest);
        // An empty answer is an error only where a line is expected; for the other requests just
        // the log is checked.
        EXPECT_FALSE(answer.empty() && c.pLine);
        if (c.pLine)
            expected += std::string(c.pLine) + "\n";
        EXPECT_EQ(LogOf("Dec1826"), expected);
    }
}

// The file is chosen by the date when the line is written, with no restart in between. Names are
// made of month, day and two-digit year, so the two seconds across midnight lead from Dec1826 to
// Dec1926, and each file holds exactly one line.
TEST_F(AccessLog, TheFirstLineAfterMidnightStartsANewFile) {
    m_clock.SetNow(At(2026, 12, 18, 23, 59, 59));
    m_fixture.Get("/a.htm");
    // The line is written after the answer: the clock moves once it is.
    ASSERT_TRUE(m_fixture.Settle());
    m_clock.SetNow(At(2026, 12, 19, 0, 0, 1));
    m_fixture.Get("/a.htm");
    EXPECT_EQ(LogOf("Dec1826"),
              "UNKNOWN - - [18/Dec/2026:23:59:59 - 0700] \"GET /a.htm HTTP/1.0\" 200 1043\n");
    EXPECT_EQ(LogOf("Dec1926"),
              "UNKNOWN - - [19/Dec/2026:00:00:01 - 0700] \"GET /a.htm HTTP/1.0\" 200 1043\n");
}

// All 8 clients ask for the same file at the same frozen time, so the 200 lines have to be
// identical and any mixing of two shows up as a difference.
TEST_F(AccessLog, ConcurrentLinesNeverInterleave) {
    constexpr int kClients = 8;
    constexpr int kRequests = 25;
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([this] {
            for (int r = 0; r < kRequests; ++r)
                m_fixture.Get("/a.htm");
        });
    // Every request has to be finished before LogOf waits and reads, or the count below could come
    // out short.
    for (std::thread& t : clients)
        t.join();
    std::istringstream log(LogOf("Dec1826"));
    int lines = 0;
    // The counter goes up only after a line was read, so it ends as the number of lines. Comparing
    // the text finds mixed lines, and the count finds lost or doubled ones.
    for (std::string line; std::getline(log, line); ++lines)
        EXPECT_EQ(line,
                  "UNKNOWN - - [18/Dec/2026:16:05:07 - 0700] \"GET /a.htm HTTP/1.0\" 200 1043");
    EXPECT_EQ(lines, kClients * kRequests);
}

TEST_F(AccessLog, SetLogFileCreatesItsDirectoryOrSwitchesTheLogOff) {
    CNetlume& server = m_fixture.m_server;
    m_fixture.WriteFile("work/plain", "not a directory");
    struct SCase {
        std::string strPath;
        int bActivate;
        WEB_RET eResult;
        int bActiveAfter;
    };
    // Only the last directory of the path is created: work/missing does not exist, so deeper
    // cannot be made in it, and work/plain is a file. The third case creates work/made but leaves
    // the log off as asked; the fourth finds the directory already there and switches the log on.
    const SCase cases[] = {
        {m_fixture.Path("work/missing/deeper/access.log"), 1, WEB_LOGDIR_FAILED, 0},
        {m_fixture.Path("work/plain/access.log"), 1, WEB_LOGDIR_FAILED, 0},
        {m_fixture.Path("work/made/access.log"), 0, WEB_OK, 0},
        {m_fixture.Path("work/made/access.log"), 1, WEB_OK, 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.strPath);
        // Switched on before each case, so that a 0 afterwards is the effect of SetLogFile and not
        // left over from the case before.
        server.ActivateLogFile(1);
        EXPECT_EQ(server.SetLogFile(c.strPath, c.bActivate), c.eResult);
        EXPECT_EQ(server.LogfileActive(), c.bActiveAfter);
    }
    EXPECT_TRUE(std::filesystem::is_directory(m_fixture.Path("work/made")));
    // The path is remembered although no line goes to it. The last case left the log active, which
    // the request below relies on.
    EXPECT_EQ(server.GetLogFile(), m_fixture.Path("work/made/access.log"));

    // Lines still go to the log directory, never to the given file.
    m_fixture.Get("/a.htm");
    EXPECT_FALSE(std::filesystem::exists(m_fixture.Path("work/made/access.log")));
    EXPECT_EQ(LogOf("Dec1826"),
              "UNKNOWN - - [18/Dec/2026:16:05:07 - 0700] \"GET /a.htm HTTP/1.0\" 200 1043\n");
}

TEST_F(AccessLog, WithLookUpsTheHostIsTheClientsName) {
    m_fixture.m_server.SetDNSEnable(1);
    m_fixture.Get("/a.htm");
    const std::string line = LogOf("Dec1826");
    // The host is the first field and ends at the first space. The remainder is compared apart
    // from it, because the name depends on the machine.
    const std::string host = line.substr(0, line.find(' '));
    // The loopback address has a name in most host tables; without one the
    // address itself stands in.
    EXPECT_TRUE(host == "localhost" || host == "127.0.0.1") << line;
    EXPECT_EQ(line.substr(host.size()),
              " - - [18/Dec/2026:16:05:07 - 0700] \"GET /a.htm HTTP/1.0\" 200 1043\n");
}

TEST_F(AccessLog, WhatTheClientSentCannotSplitOrForgeALine) {
    struct SCase {
        const char* pName;
        std::string strRequest;
        const char* pLogged; // the request field as it must stand in the line
    };
    // Each escape is \x and two capital hex digits. The backslash is escaped too: a client that
    // sends the four characters \x22 is logged as \x5Cx22 and cannot be mistaken for one that sent
    // a quote. A raw quote would close the request field and let the text after it, here 200 1,
    // pass for status and size.
    const SCase cases[] = {
        // The reader drops a CR with the meaning of the byte after it, so
        // the second of two stays in the line.
        {"bare CR", "GET /x\r\rUNKNOWN.htm HTTP/1.0\r\n\r\n", "GET /x\\x0DUNKNOWN.htm HTTP/1.0"},
        {"ESC sequence", "GET /\x1b[2Jx.htm HTTP/1.0\r\n\r\n", "GET /\\x1B[2Jx.htm HTTP/1.0"},
        {"backspace", "GET /ab\b\bx.htm HTTP/1.0\r\n\r\n", "GET /ab\\x08\\x08x.htm HTTP/1.0"},
        {"quote", "GET /a\" 200 1 HTTP/1.0\r\n\r\n", "GET /a\\x22 200 1 HTTP/1.0"},
        {"backslash", "GET /a\\x22.htm HTTP/1.0\r\n\r\n", "GET /a\\x5Cx22.htm HTTP/1.0"},
        {"bytes from 0x7F", "GET /\x7f\xc3\xa9.htm HTTP/1.0\r\n\r\n",
         "GET /\\x7F\\xC3\\xA9.htm HTTP/1.0"},
        {"tab", "GET /a\tb.htm HTTP/1.0\r\n\r\n", "GET /a\\x09b.htm HTTP/1.0"},
    };
    std::string expected;
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        EXPECT_FALSE(m_fixture.Exchange(c.strRequest).empty());
        expected +=
            std::string("UNKNOWN - - [18/Dec/2026:16:05:07 - 0700] \"") + c.pLogged + "\" 404 0\n";
        // Comparing the whole log after each request also shows that none of them added a second
        // line.
        EXPECT_EQ(LogOf("Dec1826"), expected);
    }
}
