// SPDX-License-Identifier: MIT
// A loopback port kept for one test while the object lives: a socket with
// SO_REUSEADDR is bound to it and never listens. The kernel gives no other
// bind or connect this port, yet a server of the test's own that sets
// SO_REUSEADDR listens on it, stops and listens again. (A port picked and
// released can be taken by a test beside this one before its server binds
// it, or while the server is stopped.)
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

class CReservedPort {
public:
    CReservedPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int one = 1;
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (m_fd >= 0 && ::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) == 0 &&
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            m_nPort = ntohs(addr.sin_port);
    }
    ~CReservedPort() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CReservedPort(const CReservedPort&) = delete;
    CReservedPort& operator=(const CReservedPort&) = delete;

    // 0 when no port could be bound.
    int Port() const { return m_nPort; }

private:
    int m_fd = -1;
    int m_nPort = 0;
};
