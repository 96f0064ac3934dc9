// SPDX-License-Identifier: MIT
// The host's access gate over loopback: what it is asked for each route,
// and the answers of its verdicts.
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

namespace {

using ERoute = SAccessQuery::ERoute;
using EKind = SAccessVerdict::EKind;

// Runs a real server over loopback whose gate stores each query it is given and returns m_verdict.
// A test sets the verdict if it needs another, calls Exchange, and then reads either the answer or
// LastQuery(). The handlers and shell scripts echo what reached them, so the expected answers show
// what the server passed on after the gate had spoken.
class AccessGateTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_fixture.WriteFile("root/index.html", "<P>home</P>\n");
        // The shell form ${NAME-word} without a colon puts in the word only when the variable is
        // unset. A variable set to an empty string would print as nothing, so the "anyone" case
        // can tell an absent REMOTE_USER from an empty one.
        m_fixture.WriteFile("root/cgi-bin/who.sh",
                            "#!/bin/sh\necho 'HTTP/1.0 200 OK'\necho\n"
                            "echo \"user=${REMOTE_USER-<unset>} auth=${AUTH_TYPE-<unset>}\"\n",
                            0755);
        m_fixture.WriteFile("root/cgi-bin/addr.sh",
                            "#!/bin/sh\necho 'HTTP/1.0 200 OK'\necho\necho \"$REMOTE_ADDR\"\n",
                            0755);
        CNetlume& server = m_fixture.m_server;
        server.SetPathHandler("/who", [](CWEBSocket& socket, const SHandlerRequest& request) {
            socket.SendString("HTTP/1.0 200 OK\n\nproxy=" + std::to_string(request.bTrustedProxy) +
                              " for=" + request.strForwardedFor + "\n");
        });
        server.SetDefaultFiles("index.html");
        server.SetPathHandler("/live", [](CWEBSocket& socket, const SHandlerRequest& request) {
            socket.SendString("HTTP/1.0 200 OK\n\nuser=" + request.strUser + "\n");
        });
        // The gate is called while the server handles a request, so the queries and the verdict
        // are touched only under m_mutex. The query is copied, which keeps it readable after the
        // call has returned.
        server.SetAccessGate([this](const SAccessQuery& query) {
            std::lock_guard lock(m_mutex);
            m_queries.push_back(query);
            return m_verdict;
        });
        // Started last, so that the first request already meets the handlers, the default file and
        // the gate. A fatal failure here keeps the test body from running.
        ASSERT_TRUE(m_fixture.Start());
    }

    // Returns a copy made under the lock, or a default query if the gate was never asked, since
    // back() on an empty vector is undefined.
    SAccessQuery LastQuery() {
        std::lock_guard lock(m_mutex);
        return m_queries.empty() ? SAccessQuery{} : m_queries.back();
    }

    CLoopbackServer m_fixture;
    std::mutex m_mutex;
    std::vector<SAccessQuery> m_queries;
    // Only VerdictsGiveTheirAnswers changes this. The proxy test expects answers from the handler
    // and the program with the default value, so a default verdict has to let a request in.
    SAccessVerdict m_verdict;
};

} // namespace

// The path is checked after clean-up: "//./live?x" arrives as "/live" and "/~status?30" as
// "/~status", while "/~STATUS" keeps its capitals. A path without a file is still asked about as a
// document, and a POST counts as a program even when it names a plain page.
TEST_F(AccessGateTest, IsAskedWithTheRouteTheRequestWillTake) {
    const struct {
        const char* pRequest;
        ERoute eRoute;
        const char* pPath;
    } cases[] = {
        {"GET /index.html HTTP/1.0", ERoute::Document, "/index.html"},
        {"HEAD /nothing/here HTTP/1.0", ERoute::Document, "/nothing/here"},
        {"GET /~status?30 HTTP/1.0", ERoute::Status, "/~status"},
        {"GET /~STATUS HTTP/1.0", ERoute::Status, "/~STATUS"},
        {"GET /live HTTP/1.0", ERoute::Handler, "/live"},
        // Spellings that reach the same handler are the same path.
        {"GET //./live?x HTTP/1.0", ERoute::Handler, "/live"},
        {"GET /cgi-bin/who.sh HTTP/1.0", ERoute::Program, "/cgi-bin/who.sh"},
        {"POST /cgi-bin/who.sh HTTP/1.0", ERoute::Program, "/cgi-bin/who.sh"},
        {"POST /index.html HTTP/1.0", ERoute::Program, "/index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pRequest);
        // The answer is dropped because only the query matters here. The Authorization value has
        // to reach the gate as sent, with its scheme word.
        m_fixture.Exchange(std::string(c.pRequest) + "\r\nAuthorization: Basic dTpw\r\n\r\n");
        const SAccessQuery query = LastQuery();
        EXPECT_EQ(query.eRoute, c.eRoute);
        EXPECT_EQ(query.strPath, c.pPath);
        EXPECT_EQ(query.strAuthorization, "Basic dTpw");
        EXPECT_EQ(query.strClientAddress, "127.0.0.1");
        EXPECT_FALSE(query.bSecure);
    }
    // Refused before any gate: a URL holding "..", an unknown method.
    const size_t nAsked = m_queries.size();
    m_fixture.Exchange("GET /../x HTTP/1.0\r\n\r\n");
    m_fixture.Exchange("PUT /index.html HTTP/1.0\r\n\r\n");
    // The count is unchanged after both requests, so neither of them reached the gate.
    EXPECT_EQ(m_queries.size(), nAsked);
}

// The cases fill a verdict with its kind, the user and the realm, in that order. No request
// carries an Authorization header, so "ann" in the answers can only come from the verdict.
TEST_F(AccessGateTest, VerdictsGiveTheirAnswers) {
    // The realm is given as Cam "1" with a CR LF behind it and is expected as Cam 1. A quote left
    // in would end the quoted value early, and a line end would start a new header line. The HEAD
    // case expects this head and nothing after it.
    const std::string k401Head = "HTTP/1.0 401 Unauthorized\nMIME-Version: 1.0\n"
                                 "Server: Pelta/1.0\nWWW-Authenticate: Basic realm=\"Cam 1\"\n"
                                 "Content-type: text/html\n\n";
    // Has no WWW-Authenticate line, so a browser is not prompted to send a password over the plain
    // connection.
    const std::string k403Head =
        "HTTP/1.0 403 Forbidden\nMIME-Version: 1.0\nServer: Pelta/1.0\nContent-type: text/html\n\n";
    const struct {
        const char* pName;
        SAccessVerdict verdict;
        const char* pRequest;
        std::string strAnswer;
    } cases[] = {
        {"ask for a login", {EKind::AskForLogin, "", "Cam \"1\"\r\n"}, "GET /index.html",
         k401Head + "<H1>401 Unauthorized</H1>\n<P>This page needs a user name and password.</P>\n"},
        {"ask for a login, HEAD", {EKind::AskForLogin, "", "Cam 1"}, "HEAD /index.html", k401Head},
        {"use HTTPS", {EKind::UseHttps, "", ""}, "GET /live",
         k403Head + "<H1>403 Forbidden</H1>\n<P>A user name and password are taken over an "
                    "encrypted connection only: open this page with https://.</P>\n"},
        {"a user let in reaches the handler", {EKind::Allow, "ann", ""}, "GET /live",
         "HTTP/1.0 200 OK\n\nuser=ann\n"},
        {"and the program", {EKind::Allow, "ann", ""}, "POST /cgi-bin/who.sh",
         "HTTP/1.0 200 OK\n\nuser=ann auth=Basic\n"},
        {"anyone", {EKind::Allow, "", ""}, "POST /cgi-bin/who.sh",
         "HTTP/1.0 200 OK\n\nuser=<unset> auth=<unset>\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        {
            // The lock has to be released before Exchange: the gate takes the same mutex to
            // answer, and the request would wait for it forever.
            std::lock_guard lock(m_mutex);
            m_verdict = c.verdict;
        }
        EXPECT_EQ(m_fixture.Exchange(std::string(c.pRequest) + " HTTP/1.0\r\n\r\n"), c.strAnswer);
    }
}

// A trusted proxy's forwarded address reaches the handlers; the gate and CGI
// see it instead of the proxy's only when the server is told so.
TEST_F(AccessGateTest, ATrustedProxyForwardsItsClientsAddress) {
    const struct {
        const char* pName;
        const char* pTrusted;
        bool bUseInLog;
        const char* pHeader;
        const char* pHandler;
        const char* pAddress;
    } cases[] = {
        {"no proxy trusted", "", false, "X-Forwarded-For: 192.0.2.7", "proxy=0 for=", "127.0.0.1"},
        {"trusted, no header", "::1 127.0.0.1", false, "", "proxy=1 for=", "127.0.0.1"},
        {"trusted", "127.0.0.1", false, "X-Forwarded-For: 192.0.2.7", "proxy=1 for=192.0.2.7",
         "127.0.0.1"},
        {"trusted, and the log names the client", "127.0.0.1", true, "Forwarded: for=192.0.2.8",
         "proxy=1 for=192.0.2.8", "192.0.2.8"},
        {"another proxy trusted", "192.0.2.1", true, "X-Forwarded-For: 192.0.2.7",
         "proxy=0 for=", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pName);
        // Set on the running server; each case replaces the list and the flag of the case before.
        m_fixture.m_server.SetTrustedProxies(c.pTrusted, c.bUseInLog);
        // An empty header adds no line at all, because a lone CR LF would end the request header
        // early.
        const std::string header = *c.pHeader ? std::string(c.pHeader) + "\r\n" : "";
        EXPECT_EQ(m_fixture.Exchange("GET /who HTTP/1.0\r\n" + header + "\r\n"),
                  std::string("HTTP/1.0 200 OK\n\n") + c.pHandler + "\n");
        // Read before the next Exchange, whose own query would take its place as the last one.
        EXPECT_EQ(LastQuery().strClientAddress, c.pAddress);
        EXPECT_EQ(m_fixture.Exchange("POST /cgi-bin/addr.sh HTTP/1.0\r\n" + header + "\r\n"),
                  std::string("HTTP/1.0 200 OK\n\n") + c.pAddress + "\n");
    }
}
