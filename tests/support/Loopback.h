// SPDX-License-Identifier: GPL-3.0-or-later
// Ephemeral TCP ports on 127.0.0.1 for test servers and their clients.
#pragma once

#include "ReservedPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// A TCP socket bound to a port the kernel chose on loopback, written to
// nPort; -1 when no socket could be bound.
inline int BindLoopbackSocket(int& nPort) {
    nPort = 0;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return -1;
    }
    nPort = ntohs(addr.sin_port);
    return fd;
}

// One request on a fresh connection to 127.0.0.1:nPort; the whole answer,
// read until the server closes or 10 s pass without a byte.
inline std::string LoopbackExchange(int nPort, const std::string& strRequest) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(nPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, strRequest.data(), strRequest.size(), MSG_NOSIGNAL) ==
            static_cast<ssize_t>(strRequest.size())) {
        char chunk[4096];
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                break;
            const ssize_t got = ::recv(fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                break;
            answer.append(chunk, static_cast<size_t>(got));
        }
    }
    ::close(fd);
    return answer;
}
