// SPDX-License-Identifier: GPL-3.0-or-later
// The least an HTTP/1.0 server can do per connection, as the limit beside
// the real servers in scripts/bench-http: a few threads each accept, read
// the request up to its blank line, send one fixed answer (a file loaded at
// start, with a status line and Content-Length) in one send, and close.
//
//   http_limit PORT FILE [THREADS]    (127.0.0.1 only; ends on SIGTERM)
#include <algorithm>
#include <arpa/inet.h>
#include <csignal>
#include <pthread.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {
void Serve(int listenFd, const std::string& answer) {
    char buffer[4096];
    for (;;) {
        const int fd = accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        std::string request;
        for (int i = 0; i < 64 && request.find("\r\n\r\n") == std::string::npos &&
                        request.find("\n\n") == std::string::npos;
             ++i) {
            const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
        }
        size_t sent = 0;
        while (sent < answer.size()) {
            const ssize_t n = send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                break;
            sent += static_cast<size_t>(n);
        }
        close(fd);
    }
}
} // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: http_limit PORT FILE [THREADS]\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "http_limit: cannot read %s\n", argv[2]);
        return 2;
    }
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string answer = "HTTP/1.0 200 OK\nContent-type: text/html\nContent-Length: " +
                               std::to_string(body.size()) + "\n\n" + body;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(fd, SOMAXCONN) != 0) {
        std::perror("http_limit");
        return 1;
    }
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);
    const int nThreads = argc > 3 ? std::max(1, std::atoi(argv[3])) : 2;
    for (int i = 0; i < nThreads; ++i)
        std::thread(Serve, fd, answer).detach();
    int sig = 0;
    sigwait(&stop, &sig);
    // The serving threads never return; the process ends with them.
    std::_Exit(0);
}
