// SPDX-License-Identifier: MIT
// A host program that embeds libnetlume.so through its installed headers
// alone: it serves a directory on a loopback port, asks itself for a file
// over a socket, prints the answer's status line and stops.
//
//     embed-server DIR FILE [PORT]
//
// Without PORT it takes the first free one of a few random high ports.
#include <netlume/Netlume.h>

#include <arpa/inet.h>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// One HTTP/1.0 request to 127.0.0.1:port; the whole answer, or "" on failure.
std::string Get(int port, const std::string& path) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return {};
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        const std::string request = "GET " + path + " HTTP/1.0\n\n";
        if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(request.size())) {
            char buf[4096];
            for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;)
                answer.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::fprintf(stderr, "usage: %s DIR FILE [PORT]\n", argv[0]);
        return 2;
    }
    ::srandom(static_cast<unsigned>(::time(nullptr) ^ ::getpid()));
    CNetlume server;
    int port = 0;
    for (int attempt = 0; attempt < (argc == 4 ? 1 : 20); ++attempt) {
        port = argc == 4 ? std::atoi(argv[3]) : 20000 + static_cast<int>(::random() % 40000);
        server.Initialize(port);
        server.SetDocumentRoot(argv[1]);
        if (server.StartServer() == WEB_OK)
            break;
        port = 0;
    }
    if (port == 0) {
        std::fprintf(stderr, "%s: cannot serve on a port\n", argv[0]);
        return 1;
    }
    const std::string answer = Get(port, std::string("/") + argv[2]);
    server.StopServer();
    const std::string status = answer.substr(0, answer.find('\n'));
    std::printf("%s\n", status.c_str());
    return status.rfind("HTTP/1.0 200", 0) == 0 ? 0 : 1;
}
