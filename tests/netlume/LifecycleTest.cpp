// SPDX-License-Identifier: MIT
// The server object's life cycle, set-up results and defaults.
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Test double for the status window: it keeps the type of each message it gets, in order of
// arrival, so a test can compare the whole sequence. Every access to the list takes the mutex,
// because messages may come from a server thread while the test reads.
class CTypeRecorder : public IStatusWindow {
public:
    long OnMessage(unsigned int, uintptr_t, const CInformation* pInfo) override {
        std::lock_guard lock(m_mutex);
        // Connection-count messages are left out, so the list that StartStopStates expects does
        // not depend on when clients come and go.
        if (pInfo->m_nType != INFO_CONNECTIONS)
            m_types.push_back(pInfo->m_nType);
        // An arbitrary value that DeliveryAndType looks for again, as proof that SendMsgToClient
        // hands back what the window returned.
        return 7;
    }
    // Returns a copy made under the lock, so the caller can compare it while further messages
    // arrive.
    std::vector<int> Types() {
        std::lock_guard lock(m_mutex);
        return m_types;
    }

private:
    std::mutex m_mutex;
    std::vector<int> m_types;
};

TEST(NetlumeDefaults, FreshObject) {
    CNetlume s;
    EXPECT_EQ(s.GetServerPort(), 80);
    // The getter supplies the fallback name; the next check shows that the field is not filled in
    // by it.
    EXPECT_EQ(s.GetServerName(), "localhost");
    EXPECT_EQ(s.m_strServerName, "") << "the field itself stays empty";
    EXPECT_EQ(s.GetCompanyName(), "not specified");
    EXPECT_EQ(s.VersionString(), "NETLUME Verison 1.0");
    EXPECT_EQ(s.UseAliases(), 1);
    EXPECT_EQ(s.UsePathCache(), 1);
    EXPECT_EQ(s.InternalImagemap(), 1);
    EXPECT_EQ(s.GetDebugLevel(), 0);
    EXPECT_EQ(s.ConnectionCount(), 0u);
    EXPECT_EQ(s.SetActiveLimit(1), WEB_OK);
    EXPECT_EQ(s.StopServer(), WEB_OK) << "never started";
    EXPECT_EQ(s.InitializeServer(), WEB_SOCKET_FAILED) << "no listening socket before Initialize";
    // The same missing socket has two codes: InitializeServer reports the socket, StartServer
    // reports that its set-up step failed.
    EXPECT_EQ(s.StartServer(), WEB_INIT_FAILED);
}

TEST(NetlumeDefaults, InitializeAndDirectoryNames) {
    // Port 0 stands for the default, so it reads back as 80; 8080 is kept as given.
    struct Case {
        int port;
        int expected;
    } cases[] = {{0, 80}, {8080, 8080}};
    for (const Case& c : cases) {
        CNetlume s;
        EXPECT_EQ(s.Initialize(c.port), 1);
        EXPECT_EQ(s.GetServerPort(), c.expected);
        EXPECT_EQ(s.GetServerPortString(), std::to_string(c.expected));
        EXPECT_EQ(s.GetCGIBinDirectory(), "cgi-bin");
        EXPECT_EQ(s.GetCGIWinBinDirectory(), "cgi-win");
        EXPECT_EQ(s.GetCGITempDirectory(), "cgi-tmp");
        EXPECT_EQ(s.GetConfDir(), "conf");
        EXPECT_EQ(s.GetMapDir(), "maps");
        EXPECT_EQ(s.GetImagemapConfName(), "imagemap.cnf");
    }
    CNetlume s;
    s.Initialize(0);
    // Names compared with URLs are lower-cased; paths keep their case.
    s.SetCGIDirectory("/Srv/Web/CGI-BIN");
    // The short name is the last part of the path: /Srv/Web/CGI-BIN gives cgi-bin, while the full
    // path comes back unchanged.
    EXPECT_EQ(s.GetCGIBinDirectory(), "cgi-bin");
    EXPECT_EQ(s.GetCGIBinDirectoryFullPath(), "/Srv/Web/CGI-BIN");
    // A slash at the end must not yield an empty short name: the result is still conf, and the
    // full path keeps its slash.
    s.SetConfDirectory("/Srv/Conf/");
    EXPECT_EQ(s.GetConfDir(), "conf");
    EXPECT_EQ(s.GetConfDirFullPath(), "/Srv/Conf/");
    s.SetDocumentRoot("/home/Ann/WebDocs");
    EXPECT_EQ(s.GetRootDirectory(), "/home/Ann/WebDocs");
    // Setting the document root must reach the path table as well, not only the server's own
    // field.
    EXPECT_EQ(s.GetPathTablePtr()->GetRoot(), "/home/Ann/WebDocs");
}

TEST(Information, DeliveryAndType) {
    CInformation info;
    EXPECT_EQ(info.SendMsgToClient(), -1) << "no destination";
    CTypeRecorder wnd;
    info.SetDestHwnd(&wnd);
    info.m_nType = INFO_ERROR;
    EXPECT_EQ(info.SendMsgToClient(), 7);
    CInformation copy;
    // The assignment takes a pointer, not a reference, and must carry the destination window
    // along.
    copy = &info;
    EXPECT_EQ(copy.m_pDestWnd, &wnd);
    // Case does not matter, and the whole extension has to match: ht is not htm, and jpeg is not
    // jpg. Whatever is not recognised, the empty string included, gives 3.
    struct Case {
        const char* ext;
        int type;
    } cases[] = {{"htm", 0},  {"HTML", 0}, {"gif", 1}, {"jpg", 2}, {"JPG", 2},
                 {"jpeg", 3}, {"png", 3},  {"", 3},    {"ht", 3}};
    for (const Case& c : cases)
        EXPECT_EQ(CInformation::DetermineType(c.ext), c.type) << c.ext;
}

TEST(NetlumeLifecycle, StartStopStates) {
    // Declared before the server, so it is destroyed after it and can still take a message sent
    // while the server is torn down.
    CTypeRecorder wnd;
    CLoopbackServer srv;
    srv.WriteFile("root/a.txt", "a");
    // Set before Start, or the first INFO_SERVER_STARTED would be missing from the list compared
    // at the end.
    srv.m_server.SetStatusInfoWnd(&wnd);
    ASSERT_TRUE(srv.Start());
    EXPECT_EQ(srv.m_server.IsRunning(), 1);
    // Both calls on a running server must be refused without side effects; the request after them
    // and the final list of messages confirm it.
    EXPECT_EQ(srv.m_server.StartServer(), WEB_ALREADY_RUNNING);
    EXPECT_EQ(srv.m_server.InitializeServer(), WEB_ALREADY_RUNNING);
    EXPECT_EQ(BodyOf(srv.Get("/a.txt")), "a") << "the first run is untouched";
    // The stop's record follows the request's only once the request is done.
    ASSERT_TRUE(srv.Settle());

    // A rebind right after stop on the same port works (TIME_WAIT allowed).
    EXPECT_EQ(srv.m_server.StopServer(), WEB_OK);
    EXPECT_EQ(srv.m_server.IsRunning(), 0);
    EXPECT_EQ(srv.m_server.IsInitialized(), 0);
    EXPECT_EQ(srv.m_server.StopServer(), WEB_OK) << "stopping twice";
    EXPECT_EQ(srv.Exchange("GET /a.txt HTTP/1.0\r\n\r\n"), "<no connection>");
    // IsInitialized was 0 a moment ago and nothing calls InitializeServer in between, so
    // StartServer has to do the set-up itself, with the port it already knows.
    EXPECT_EQ(srv.m_server.StartServer(), WEB_OK);
    EXPECT_EQ(BodyOf(srv.Get("/a.txt")), "a");
    ASSERT_TRUE(srv.Settle());
    EXPECT_EQ(srv.m_server.StopServer(), WEB_OK);
    // Two runs with one file each make six records. The refused starts and the second stop in a
    // row must add none.
    EXPECT_EQ(wnd.Types(),
              (std::vector<int>{INFO_SERVER_STARTED, INFO_FILE_SENT, INFO_SERVER_STOPPED,
                                INFO_SERVER_STARTED, INFO_FILE_SENT, INFO_SERVER_STOPPED}));
}

TEST(NetlumeLifecycle, PortHeldByAnotherListener) {
    const int other = socket(AF_INET, SOCK_STREAM, 0);
    // The zeroed address leaves the port at 0, so the kernel picks a free one at bind; getsockname
    // below reads back which.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(other, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(other, 1), 0);
    socklen_t len = sizeof addr;
    getsockname(other, reinterpret_cast<sockaddr*>(&addr), &len);

    CNetlume s;
    s.Initialize(ntohs(addr.sin_port));
    // The same address as the other listener's, so that the two really collide.
    s.SetListenAddress("127.0.0.1");
    EXPECT_EQ(s.InitializeServer(), WEB_SOCKET_FAILED);
    EXPECT_EQ(s.StartServer(), WEB_INIT_FAILED);
    // The cause stays readable on the listening socket after the failed calls, as the errno value
    // of the bind.
    EXPECT_EQ(s.GetListenSocket()->LastError(), EADDRINUSE);
    EXPECT_EQ(s.IsRunning(), 0);
    close(other);
    // No second Initialize is needed: port and address survive the failure, and only the obstacle
    // had to go.
    EXPECT_EQ(s.StartServer(), WEB_OK) << "the call can be repeated";
    EXPECT_EQ(s.StopServer(), WEB_OK);
}

TEST(NetlumeLifecycle, SimultaneousClientsWithActiveLimitOne) {
    CLoopbackServer srv;
    srv.WriteFile("root/a.txt", "a");
    srv.m_server.SetActiveLimit(1);
    ASSERT_TRUE(srv.Start());
    // Two clients hold their connections open at once; both are served.
    const int first = srv.Connect();
    const int second = srv.Connect();
    ASSERT_GE(first, 0);
    ASSERT_GE(second, 0);
    // Waits until both connections are accepted, so neither request is sent before the two are
    // open together.
    EXPECT_TRUE(WaitForConnections(srv.m_server, 2));
    const std::string req = "GET /a.txt HTTP/1.0\r\n\r\n";
    // The requests go out in the reverse order of connecting, so the answers may not depend on who
    // came first.
    send(second, req.data(), req.size(), MSG_NOSIGNAL);
    send(first, req.data(), req.size(), MSG_NOSIGNAL);
    EXPECT_EQ(BodyOf(CLoopbackServer::ReadAll(second)), "a");
    EXPECT_EQ(BodyOf(CLoopbackServer::ReadAll(first)), "a");
    close(first);
    close(second);
}
} // namespace

namespace {
// Tells whether a new listener could take the loopback port now, by briefly becoming one.
bool PortIsFree(int nPort) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Connections in TIME_WAIT do not count; a live listener does.
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(nPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Both steps must succeed. If bind fails, the && skips listen, which on an unbound socket
    // would choose some other port and wrongly report success.
    const bool bFree =
        bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(fd, 1) == 0;
    // Closed before returning, or the probe itself would hold the port against the StartServer
    // that follows.
    close(fd);
    return bFree;
}
} // namespace

TEST(NetlumeLifecycle, StopEndsEveryWaitingAcceptorAndTheNextStartServes) {
    CLoopbackServer srv;
    srv.WriteFile("root/a.txt", "a");
    ASSERT_TRUE(srv.Start());
    const int port = srv.Port();
    for (int round = 0; round < 5; ++round) {
        EXPECT_EQ(BodyOf(srv.Get("/a.txt")), "a") << "round " << round;
        ASSERT_EQ(srv.m_server.StopServer(), WEB_OK);
        // Nothing holds the port once StopServer has returned.
        EXPECT_TRUE(PortIsFree(port)) << "round " << round;
        ASSERT_EQ(srv.m_server.StartServer(), WEB_OK) << "round " << round;
    }
    // Each pass of the loop checks the start before it, so the fifth restart is checked here.
    EXPECT_EQ(BodyOf(srv.Get("/a.txt")), "a");
}

TEST(NetlumeLifecycle, ClientsBeyondTheThreadCapWaitAndAreServed) {
    CLoopbackServer srv;
    srv.WriteFile("root/a.txt", "a");
    // Two threads for five clients: at least three must wait for a turn once all have asked.
    srv.m_server.SetMaxConnectionThreads(2);
    ASSERT_TRUE(srv.Start());
    std::vector<int> clients;
    for (int i = 0; i < 5; ++i) {
        clients.push_back(srv.Connect());
        ASSERT_GE(clients.back(), 0);
    }
    // All are taken and counted: a client that has not asked yet holds no
    // thread.
    EXPECT_TRUE(WaitForConnections(srv.m_server, 5));
    const std::string req = "GET /a.txt HTTP/1.0\r\n\r\n";
    // They all ask at once: each is answered once a thread is free.
    for (auto it = clients.rbegin(); it != clients.rend(); ++it)
        send(*it, req.data(), req.size(), MSG_NOSIGNAL);
    // Read in the order of connecting although they asked in reverse. A finished answer waits in
    // its socket's buffer, so the order of service does not matter.
    for (int fd : clients) {
        EXPECT_EQ(BodyOf(CLoopbackServer::ReadAll(fd)), "a");
        close(fd);
    }
}

TEST(NetlumeLifecycle, ManyConcurrentClientsAreAllAnsweredAndCounted) {
    CLoopbackServer srv;
    const std::string body(3000, 'z');
    srv.WriteFile("root/z.txt", body);
    ASSERT_TRUE(srv.Start());
    constexpr int kClients = 32;
    constexpr int kRequests = 25;
    // Atomic, since all client threads add to it.
    std::atomic<int> nGood{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&] {
            for (int n = 0; n < kRequests; ++n)
                if (BodyOf(srv.Get("/z.txt")) == body)
                    ++nGood;
        });
    // All threads must be done before the tally and the server's counters are read.
    for (auto& t : clients)
        t.join();
    EXPECT_EQ(nGood.load(), kClients * kRequests);
    long today = 0, week = 0, month = 0, total = 0;
    srv.m_server.GetStatCounts(today, week, month, total);
    // 32 clients with 25 requests each make 800; one lost update among the server's threads would
    // show. There is no Settle first, so a request has to be counted by the time its client has
    // the answer.
    EXPECT_EQ(total, kClients * kRequests);
    EXPECT_EQ(srv.m_server.StopServer(), WEB_OK);
}

TEST(NetlumeLifecycle, SilentClientsHoldingThreadsDoNotStopOthers) {
    CLoopbackServer srv;
    srv.WriteFile("root/a.txt", "a");
    ASSERT_TRUE(srv.Start());
    // More silent clients than threads are kept waiting in accept.
    std::vector<int> silent;
    for (int i = 0; i < 12; ++i) {
        silent.push_back(srv.Connect());
        ASSERT_GE(silent.back(), 0);
    }
    EXPECT_TRUE(WaitForConnections(srv.m_server, 12));
    // A thirteenth connection is answered while the twelve silent ones are still open.
    EXPECT_EQ(BodyOf(srv.Get("/a.txt")), "a");
    for (int fd : silent)
        close(fd);
}

namespace {
// Threads of this process now.
size_t ProcessThreads() {
    size_t n = 0;
    // On Linux this directory has one entry for each thread of the process, the test's own thread
    // included, so callers compare with a count taken earlier.
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}
} // namespace

TEST(NetlumeLifecycle, ClientsThatHaveNotAskedHoldNoThreadAndTheCapHolds) {
    constexpr unsigned int kCap = 16;
    constexpr int kSilent = 100;
    CLoopbackServer srv;
    srv.WriteFile("root/a.txt", "a");
    srv.m_server.SetMaxConnectionThreads(kCap);
#if defined(__SANITIZE_THREAD__)
    // ThreadSanitizer starts a thread of its own once the server's threads run.
    const size_t nBefore = ProcessThreads() + 1;
#else
    // Taken before Start, so whatever is added later is put down to the server.
    const size_t nBefore = ProcessThreads();
#endif
    ASSERT_TRUE(srv.Start());
    // Silent clients, and some that stop in the middle of their header.
    std::vector<int> clients;
    for (int i = 0; i < kSilent; ++i) {
        clients.push_back(srv.Connect());
        ASSERT_GE(clients.back(), 0);
        // The odd half, 50 clients, send a header that breaks off within a field; the even half
        // send nothing yet.
        if (i % 2)
            send(clients.back(), "GET /a.txt HTTP/1.0\r\nX-Slow:", 29, MSG_NOSIGNAL);
    }
    // All are accepted and counted as connections, and others are served.
    EXPECT_TRUE(WaitForConnections(srv.m_server, kSilent));
    EXPECT_EQ(BodyOf(srv.Get("/a.txt")), "a");
    // With 100 connections open, a thread for each would go far past the limit. If the process had
    // one thread before, at most 17 are allowed now.
    EXPECT_LE(ProcessThreads(), nBefore + kCap);
    // Each is answered once its header is complete.
    for (int i = 0; i < kSilent; ++i)
        send(clients[static_cast<size_t>(i)], i % 2 ? " 1\r\n\r\n" : "GET /a.txt HTTP/1.0\r\n\r\n",
             i % 2 ? 6 : 24, MSG_NOSIGNAL);
    for (int fd : clients) {
        EXPECT_EQ(BodyOf(CLoopbackServer::ReadAll(fd)), "a");
        close(fd);
    }
    // Measured again after all 100 have been answered, since the burst of requests must not push
    // the pool past its cap either.
    EXPECT_LE(ProcessThreads(), nBefore + kCap);
}

TEST(NetlumeLifecycle, TwoServersStartServeStopAndRestartIndependently) {
    CLoopbackServer first, second;
    // The same path with a different body in each server, so an answer shows which of the two gave
    // it.
    first.WriteFile("root/a.txt", "first");
    second.WriteFile("root/a.txt", "second");
    ASSERT_TRUE(first.Start());
    ASSERT_TRUE(second.Start());
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(BodyOf(first.Get("/a.txt")), "first");
        EXPECT_EQ(BodyOf(second.Get("/a.txt")), "second");
        // Stopping one leaves the other serving, with its waiting client.
        const int waiting = second.Connect();
        ASSERT_GE(waiting, 0);
        ASSERT_EQ(first.m_server.StopServer(), WEB_OK);
        EXPECT_EQ(first.Exchange("GET /a.txt HTTP/1.0\r\n\r\n"), "<no connection>");
        EXPECT_EQ(BodyOf(second.Get("/a.txt")), "second");
        // This client connected before the first server stopped and asks only now, so its idle
        // connection must have outlived that stop.
        send(waiting, "GET /a.txt HTTP/1.0\r\n\r\n", 24, MSG_NOSIGNAL);
        EXPECT_EQ(BodyOf(CLoopbackServer::ReadAll(waiting)), "second");
        close(waiting);
        ASSERT_EQ(first.m_server.StartServer(), WEB_OK);
        EXPECT_EQ(BodyOf(first.Get("/a.txt")), "first");
        // And the other way round.
        ASSERT_EQ(second.m_server.StopServer(), WEB_OK);
        EXPECT_EQ(BodyOf(first.Get("/a.txt")), "first");
        // Both servers run again at the end of a round, as the requests that open the next round
        // need.
        ASSERT_EQ(second.m_server.StartServer(), WEB_OK);
    }
}
