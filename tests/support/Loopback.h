// SPDX-License-Identifier: GPL-3.0-or-later
// Ephemeral TCP ports on 127.0.0.1 for test servers and their clients.
#pragma once

#include "ReservedPort.h"

#include <arpa/inet.h>
#include <netinet/in.h>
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
