// SPDX-License-Identifier: GPL-3.0-or-later
// A loopback HTTP server whose answers never end, for the limits of clients.
#pragma once

#include "Loopback.h"

#include <atomic>
#include <chrono>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

// An HTTP server on loopback that answers every request (read whole, its
// announced body too) with one fixed answer, then sends strTrickle over and
// over, a byte every 20 ms, for as long as the client reads: a server whose
// answer never ends.
class CEndlessHttpServer {
public:
    CEndlessHttpServer(std::string strAnswer, std::string strTrickle)
        : m_strAnswer(std::move(strAnswer)), m_strTrickle(std::move(strTrickle)) {
        m_fd = BindLoopbackSocket(m_nPort);
        ::listen(m_fd, 4);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CEndlessHttpServer() {
        m_bStop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        m_thread.join();
        ::close(m_fd);
    }
    // "127.0.0.1:PORT"
    std::string Authority() const { return "127.0.0.1:" + std::to_string(m_nPort); }

private:
    void Serve() {
        while (!m_bStop) {
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                return;
            std::string request;
            char buf[65536];
            // The header, then as many body bytes as it announces.
            size_t end = std::string::npos, length = 0;
            while (!m_bStop) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<size_t>(n));
                if (end == std::string::npos &&
                    (end = request.find("\r\n\r\n")) != std::string::npos) {
                    const size_t at = request.find("Content-Length: ");
                    length = at < end ? std::stoul(request.substr(at + 16)) : 0;
                    end += 4;
                }
                if (end != std::string::npos && request.size() >= end + length)
                    break;
            }
            ::send(c, m_strAnswer.data(), m_strAnswer.size(), MSG_NOSIGNAL);
            for (size_t i = 0; !m_bStop && !m_strTrickle.empty();
                 i = (i + 1) % m_strTrickle.size()) {
                if (::send(c, &m_strTrickle[i], 1, MSG_NOSIGNAL) != 1)
                    break;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            ::close(c);
        }
    }

    std::string m_strAnswer, m_strTrickle;
    int m_nPort = 0;
    int m_fd = -1;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};
