// SPDX-License-Identifier: GPL-3.0-or-later
// A load client for HTTPS with one request per connection, for
// scripts/bench-http: CONNS clients, each on its own thread, connect, shake
// hands (resuming the session of its last connection when asked), send one
// GET, read the answer to its end and start again, for SECONDS. Prints
// requests/s, p50 and p99 in ms, errors and the share of resumed handshakes.
//
//   tls_load HOST PORT PATH CONNS SECONDS RESUME(0|1)
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

struct SResult {
    std::vector<double> latenciesMs;
    long nErrors = 0;
    long nResumed = 0;
};

// One request on a new connection; false on any failure.
bool OneRequest(SSL_CTX* ctx, const sockaddr_in& addr, const std::string& request,
                SSL_SESSION*& pSession, bool bResume, bool& bResumed) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool bOk = false;
    SSL* ssl = nullptr;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
        (ssl = SSL_new(ctx)) && SSL_set_fd(ssl, fd) == 1) {
        if (bResume && pSession)
            SSL_set_session(ssl, pSession);
        if (SSL_connect(ssl) == 1 &&
            SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
            char buffer[65536];
            long nTotal = 0;
            int n;
            while ((n = SSL_read(ssl, buffer, sizeof buffer)) > 0)
                nTotal += n;
            bOk = nTotal > 12 && SSL_get_error(ssl, n) == SSL_ERROR_ZERO_RETURN;
            // An answer that ends without the close notice has still ended.
            bOk = bOk || (nTotal > 12 && SSL_get_error(ssl, n) == SSL_ERROR_SYSCALL);
            bResumed = SSL_session_reused(ssl) == 1;
            // A connection freed unshut would mark its session unusable.
            SSL_set_shutdown(ssl, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
            if (bResume) {
                // The ticket of TLS 1.3 comes after the handshake: taken now.
                if (SSL_SESSION* p = SSL_get1_session(ssl)) {
                    SSL_SESSION_free(pSession);
                    pSession = p;
                }
            }
        }
    }
    SSL_free(ssl);
    ERR_clear_error();
    close(fd);
    return bOk;
}
} // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::fprintf(stderr, "usage: tls_load HOST PORT PATH CONNS SECONDS RESUME\n");
        return 2;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
    if (inet_pton(AF_INET, argv[1], &addr.sin_addr) != 1)
        return 2;
    const std::string request =
        std::string("GET ") + argv[3] + " HTTP/1.0\r\nHost: localhost\r\nConnection: close\r\n\r\n";
    const int nConns = std::clamp(std::atoi(argv[4]), 1, 1024);
    const double seconds = std::clamp(std::atof(argv[5]), 0.1, 600.0);
    const bool bResume = std::atoi(argv[6]) != 0;

    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_min_proto_version(ctx, TLS1_3_VERSION);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_CLIENT);
    SSL_CTX_set_verify(ctx, SSL_VERIFY_NONE, nullptr);

    const auto end = Clock::now() + std::chrono::duration<double>(seconds);
    std::vector<SResult> results(static_cast<size_t>(nConns));
    std::vector<std::thread> threads;
    for (int i = 0; i < nConns; ++i) {
        threads.emplace_back([&, i] {
            SResult& r = results[static_cast<size_t>(i)];
            SSL_SESSION* pSession = nullptr;
            while (Clock::now() < end) {
                const auto t0 = Clock::now();
                bool bResumed = false;
                if (OneRequest(ctx, addr, request, pSession, bResume, bResumed)) {
                    r.latenciesMs.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    r.nResumed += bResumed ? 1 : 0;
                } else {
                    ++r.nErrors;
                }
            }
            SSL_SESSION_free(pSession);
        });
    }
    for (std::thread& t : threads)
        t.join();
    std::vector<double> all;
    long nErrors = 0, nResumed = 0;
    for (const SResult& r : results) {
        all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
        nErrors += r.nErrors;
        nResumed += r.nResumed;
    }
    std::sort(all.begin(), all.end());
    auto at = [&](double q) {
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<size_t>(q * all.size()))];
    };
    std::printf("requests/s %.1f p50 %.3f p99 %.3f errors %ld resumed %.3f\n",
                static_cast<double>(all.size()) / seconds, at(0.50), at(0.99), nErrors,
                all.empty() ? 0.0 : static_cast<double>(nResumed) / static_cast<double>(all.size()));
    SSL_CTX_free(ctx);
    return 0;
}
