// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpRequest.h"
#include "LocalHttpServer.h"
#include "Loopback.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

std::string Letters(size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('A' + i % 26);
    return s;
}

} // namespace

class HttpRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_root.Write("hello.txt", "hello\n");
        m_root.Write("two words.txt", "spaced\n");
        ASSERT_GT(m_server.Port(), 0) << "fixture server did not start";
    }
    CTempDir m_root, m_log;
    CLocalHttpServer m_server{m_root.Root(), m_log.Root()};
};

TEST_F(HttpRequestTest, GetReadsTheAnswerWhateverItsStatus) {
    struct SCase {
        const char* pszPath;
        std::string strWanted;
    } cases[] = {
        {"/hello.txt", "hello\n"},
        {"/two words.txt", "spaced\n"},
        {"/missing", "no such page"},
        {"/redirect", "hello\n"},
        {"/zero", "before"},
        {"/bytes?n=32767", Letters(32767)},
        {"/bytes?n=40000", Letters(32767)},
        {"/bytes?n=0", ""},
    };
    for (const SCase& c : cases) {
        CHttpRequest request;
        EXPECT_EQ(request.Get(m_server.Url(c.pszPath)), 1) << c.pszPath;
        EXPECT_EQ(request.GetResponse(), c.strWanted) << c.pszPath;
    }
    SSeenRequest seen = m_server.Request(1);
    EXPECT_EQ(seen.strMethod, "GET");
    EXPECT_EQ(seen.strPath, "/hello.txt");
    EXPECT_EQ(seen.strUserAgent, "Pictova");
}

TEST_F(HttpRequestTest, GetFailuresLeaveTheResponseEmpty) {
    const CReservedPort nobody;
    struct SCase {
        const char* pszWhy;
        std::string strUrl;
    } cases[] = {
        {"nothing listens", "http://127.0.0.1:" + std::to_string(nobody.Port()) + "/"},
        {"not an http address", "file:///etc/hostname"},
        {"not an address at all", "::"},
        {"the server never answers", m_server.Url("/silent")},
    };
    for (const SCase& c : cases) {
        CHttpRequest request;
        request.SetTimeouts(1000, 1500);
        EXPECT_EQ(request.Get(c.strUrl), 0) << c.pszWhy;
        EXPECT_EQ(request.GetResponse(), "") << c.pszWhy;
        EXPECT_FALSE(request.GetLastError().empty()) << c.pszWhy;
    }
}

TEST_F(HttpRequestTest, PostSendsTheFormAsGiven) {
    CHttpRequest request;
    request.SetPort(static_cast<uint16_t>(m_server.Port()));
    std::string strForm = "EMAIL=a&b=c@x&DATA=line+1%0d%0a";
    EXPECT_NE(request.Post("127.0.0.1", "/cgi/form.asp", strForm), 0);
    EXPECT_EQ(request.GetResponse(), "THANK YOU");
    SSeenRequest seen = m_server.Request(1);
    EXPECT_EQ(seen.strMethod, "POST");
    EXPECT_EQ(seen.strPath, "/cgi/form.asp");
    EXPECT_EQ(seen.strUserAgent, "HTTPRequest");
    EXPECT_EQ(seen.strContentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(seen.strBody, strForm);

    // The body ends at a zero byte; a path without its slash gets one.
    CHttpRequest second;
    second.SetPort(static_cast<uint16_t>(m_server.Port()));
    EXPECT_NE(second.Post("127.0.0.1", "form", std::string("A=1\0B=2", 7)), 0);
    EXPECT_EQ(m_server.Request(2).strPath, "/form");
    EXPECT_EQ(m_server.Request(2).strBody, "A=1");
}

TEST_F(HttpRequestTest, PostToNothingFails) {
    CHttpRequest request;
    const CReservedPort nobody;
    request.SetPort(static_cast<uint16_t>(nobody.Port()));
    EXPECT_EQ(request.Post("127.0.0.1", "/x", "A=1"), 0);
    EXPECT_EQ(request.GetResponse(), "");
}

TEST_F(HttpRequestTest, RequestsOnSeveralThreadsAtOnce) {
    std::vector<std::string> arrResponses(4);
    std::vector<std::thread> arrThreads;
    for (size_t i = 0; i < arrResponses.size(); ++i) {
        arrThreads.emplace_back([&, i] {
            CHttpRequest request;
            request.Get(m_server.Url("/bytes?n=" + std::to_string(1000 + i)));
            arrResponses[i] = request.GetResponse();
        });
    }
    for (std::thread& t : arrThreads)
        t.join();
    for (size_t i = 0; i < arrResponses.size(); ++i)
        EXPECT_EQ(arrResponses[i], Letters(1000 + i));
}
