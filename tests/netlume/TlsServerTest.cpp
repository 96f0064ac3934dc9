// SPDX-License-Identifier: MIT
// The HTTPS server in process: handshakes shaken by the gathering loop's
// threads for many clients at once, the thread cap, and a stop with
// handshakes still waiting.
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// A self-signed ECDSA certificate made by openssl in the scratch tree.
bool MakeCertificate(const CLoopbackServer& srv) {
    // The key is written without a passphrase (-nodes), so nothing has to be typed when it is
    // loaded. The quotes keep the shell from splitting the paths, and the result is false if the
    // openssl command cannot be run.
    const std::string command = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 "
                                "-nodes -subj /CN=localhost -days 2 -keyout '" +
                                srv.Path("work/key.pem") + "' -out '" + srv.Path("work/cert.pem") +
                                "' >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

bool StartSecure(CLoopbackServer& srv) {
    std::string strError;
    // The order matters: the files must exist before SetCertificate is given their paths, and the
    // certificate is set before the server starts. The first failure ends the chain.
    return MakeCertificate(srv) &&
           srv.m_server.SetCertificate(srv.Path("work/cert.pem"), srv.Path("work/key.pem"),
                                       strError) &&
           srv.Start();
}

// One GET over a new TLS connection: the whole answer, or "" on failure.
std::string SecureGet(SSL_CTX* ctx, int nPort, const std::string& strPath) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(nPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    // Stays null if connect or SSL_new fails; SSL_free accepts null, so the cleanup below serves
    // all the ways out.
    SSL* ssl = nullptr;
    const std::string request = "GET " + strPath + " HTTP/1.0\r\n\r\n";
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && (ssl = SSL_new(ctx)) &&
        SSL_set_fd(ssl, fd) == 1 && SSL_connect(ssl) == 1 &&
        SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
        char buffer[16384];
        int n;
        while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
            answer.append(buffer, static_cast<size_t>(n));
    }
    SSL_free(ssl);
    // OpenSSL keeps its error queue per thread. Emptying it here keeps a failed request from
    // colouring the next one made by the same client thread. The socket is closed separately
    // because SSL_set_fd does not hand over its ownership.
    ERR_clear_error();
    close(fd);
    return answer;
}

// Owns one SSL_CTX, which the client threads share while each request makes its own SSL from it.
// Copying is deleted because two owners would free the same context.
class CClientContext {
public:
    CClientContext() : m_ctx(SSL_CTX_new(TLS_client_method())) {
        // The certificate is self-signed, so verifying it would make the handshakes fail.
        SSL_CTX_set_verify(m_ctx, SSL_VERIFY_NONE, nullptr);
    }
    ~CClientContext() { SSL_CTX_free(m_ctx); }
    CClientContext(const CClientContext&) = delete;
    CClientContext& operator=(const CClientContext&) = delete;
    SSL_CTX* Get() const { return m_ctx; }

private:
    SSL_CTX* m_ctx;
};

// Linux lists one directory per thread of the process under /proc/self/task; the entries are
// counted and their names ignored.
size_t ProcessThreads() {
    size_t n = 0;
    for ([[maybe_unused]] const auto& entry :
         std::filesystem::directory_iterator("/proc/self/task"))
        ++n;
    return n;
}

// Clients each making requests one after another, all at once; the
// answers that were not the page.
int FailedGets(SSL_CTX* ctx, int nPort, int nClients, int nEach) {
    std::atomic<int> nFailed{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < nClients; ++i)
        clients.emplace_back([&] {
            for (int j = 0; j < nEach; ++j)
                if (BodyOf(SecureGet(ctx, nPort, "/a.txt")) != "secure page\n")
                    ++nFailed;
        });
    // The threads hold references to this function's locals, so they must be joined before it
    // returns; after that the count is final.
    for (std::thread& t : clients)
        t.join();
    return nFailed.load();
}

TEST(TlsServer, ManyClientsAtOnceAreServedWithinTheThreadCap) {
    constexpr unsigned int kCap = 8;
    CLoopbackServer srv;
    srv.WriteFile("root/a.txt", "secure page\n");
    srv.m_server.SetMaxConnectionThreads(kCap);
#if defined(__SANITIZE_THREAD__)
    // A build with ThreadSanitizer is allowed one thread more in the baseline.
    const size_t nBefore = ProcessThreads() + 1;
#else
    const size_t nBefore = ProcessThreads();
#endif
    ASSERT_TRUE(StartSecure(srv));
    const CClientContext ctx;
    std::atomic<bool> bDone{false};
    std::atomic<size_t> nMost{0};
    std::thread watch([&] {
        while (!bDone.load()) {
            const size_t n = ProcessThreads();
            if (n > nMost.load())
                nMost = n;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The limit checked below is the baseline plus 24 clients, the watching thread and the 8 of
    // the cap. The watcher samples about every 5 ms, so its highest count can fall short of the
    // true peak but not exceed it.
    const int nClients = 24;
    EXPECT_EQ(FailedGets(ctx.Get(), srv.Port(), nClients, 5), 0);
    // Must come before the join, since the watcher loops until it sees the flag.
    bDone = true;
    watch.join();
    // The clients' own threads aside, the server stays within its cap.
    EXPECT_LE(nMost.load(), nBefore + nClients + 1 + kCap);
    EXPECT_TRUE(srv.Settle());
}

TEST(TlsServer, StopEndsWaitingHandshakesAndARestartServesAgain) {
    CLoopbackServer srv;
    srv.WriteFile("root/a.txt", "secure page\n");
    ASSERT_TRUE(StartSecure(srv));
    const CClientContext ctx;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_EQ(FailedGets(ctx.Get(), srv.Port(), 4, 3), 0);
        // Silent clients and half a ClientHello wait in the loop.
        std::vector<int> stalled;
        // Even clients send nothing, odd ones a fragment. The fragment contains zero bytes, so its
        // length of 11 is given explicitly.
        for (int i = 0; i < 10; ++i) {
            stalled.push_back(srv.Connect());
            ASSERT_GE(stalled.back(), 0);
            if (i % 2)
                send(stalled.back(), "\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03", 11,
                     MSG_NOSIGNAL);
        }
        // The stop has to meet the ten clients inside the server, so the test first waits until
        // all of them are counted.
        ASSERT_TRUE(WaitForConnections(srv.m_server, 10));
        ASSERT_EQ(srv.m_server.StopServer(), WEB_OK);
        // Each was closed without an answer.
        for (int fd : stalled) {
            EXPECT_EQ(CLoopbackServer::ReadAll(fd).find("HTTP/1.0"), std::string::npos);
            close(fd);
        }
        EXPECT_TRUE(WaitForConnections(srv.m_server, 0));
        // The same server object starts again; the next round, or the check after the loop, then
        // shows that it still completes handshakes.
        ASSERT_TRUE(srv.Start());
    }
    EXPECT_EQ(FailedGets(ctx.Get(), srv.Port(), 2, 2), 0);
}
} // namespace
