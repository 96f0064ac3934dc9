// SPDX-License-Identifier: GPL-3.0-or-later
// A loopback MQTT broker that misbehaves on purpose, for the client's
// handling of brokers that fail.
#pragma once

#include "Loopback.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class CFakeMqttBroker {
public:
    enum class EMode {
        Mute,             // accepts the connection, reads, never answers
        DropAtPublish,    // acknowledges CONNECT, SUBSCRIBE and PINGREQ; closes at a PUBLISH
        MuteAfterConnect, // acknowledges CONNECT, then never answers
    };
    using Clock = std::chrono::steady_clock;

    explicit CFakeMqttBroker(EMode eMode) : m_eMode(eMode) {
        m_fd = BindLoopbackSocket(m_nPort);
        ::listen(m_fd, 8);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CFakeMqttBroker() {
        m_bStop = true;
        m_thread.join();
        ::close(m_fd);
    }
    int Port() const { return m_nPort; }
    std::string Url() const { return "mqtt://127.0.0.1:" + std::to_string(m_nPort); }
    // When each connection was accepted, and when each was closed by the
    // client (a mute broker's only sign that the client gave up).
    std::vector<Clock::time_point> Accepted() const {
        std::lock_guard lock(m_mutex);
        return m_accepted;
    }
    std::vector<Clock::time_point> ClosedByClient() const {
        std::lock_guard lock(m_mutex);
        return m_closedByClient;
    }
    int PublishesSeen() const { return m_nPublishes; }

private:
    struct SClient {
        int fd;
        std::string in;
    };

    void Serve() {
        std::vector<SClient> clients;
        while (!m_bStop) {
            std::vector<pollfd> fds{{m_fd, POLLIN, 0}};
            for (const SClient& c : clients)
                fds.push_back({c.fd, POLLIN, 0});
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                const int c = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
                if (c >= 0) {
                    clients.push_back({c, {}});
                    std::lock_guard lock(m_mutex);
                    m_accepted.push_back(Clock::now());
                }
            }
            for (size_t i = fds.size() - 1; i >= 1; --i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                    continue;
                SClient& client = clients[i - 1];
                char buf[65536];
                const ssize_t n = ::recv(client.fd, buf, sizeof buf, 0);
                bool bKeep = n > 0;
                if (n <= 0) {
                    std::lock_guard lock(m_mutex);
                    m_closedByClient.push_back(Clock::now());
                } else {
                    client.in.append(buf, static_cast<size_t>(n));
                    bKeep = Answer(client);
                }
                if (!bKeep) {
                    ::close(client.fd);
                    clients.erase(clients.begin() + static_cast<long>(i - 1));
                }
            }
        }
        for (const SClient& c : clients)
            ::close(c.fd);
    }

    // Answers the whole packets in the client's input; false to close.
    bool Answer(SClient& client) {
        if (m_eMode == EMode::Mute) {
            client.in.clear();
            return true;
        }
        for (;;) {
            // Fixed header: type byte, then the remaining length (7 bits a byte).
            size_t nLength = 0, at = 1;
            for (int shift = 0;; shift += 7, ++at) {
                if (at >= client.in.size())
                    return true;
                const auto b = static_cast<unsigned char>(client.in[at]);
                nLength |= static_cast<size_t>(b & 0x7f) << shift;
                if (!(b & 0x80))
                    break;
            }
            ++at;
            if (client.in.size() < at + nLength)
                return true;
            const auto type = static_cast<unsigned char>(client.in[0]) >> 4;
            const std::string body = client.in.substr(at, nLength);
            client.in.erase(0, at + nLength);
            std::string answer;
            if (type == 1) // CONNECT -> CONNACK, accepted
                answer = std::string("\x20\x02\x00\x00", 4);
            else if (m_eMode == EMode::MuteAfterConnect)
                continue;                           // reads on, answers nothing
            else if (type == 8 && body.size() >= 2) // SUBSCRIBE -> SUBACK, QoS 0
                answer = std::string("\x90\x03", 2) + body.substr(0, 2) + std::string(1, '\0');
            else if (type == 12) // PINGREQ -> PINGRESP
                answer = std::string("\xd0\x00", 2);
            else if (type == 3) {
                ++m_nPublishes;
                return false;
            }
            if (!answer.empty())
                ::send(client.fd, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }

    EMode m_eMode;
    int m_nPort = 0;
    int m_fd = -1;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nPublishes{0};
    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_accepted;
    std::vector<Clock::time_point> m_closedByClient;
    std::thread m_thread;
};
