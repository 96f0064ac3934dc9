// SPDX-License-Identifier: MIT
#include "HeaderGatherer.h"

#include "Clock.h"
#include "netlume/WebSocket.h"

#include <cerrno>
#include <chrono>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

CHeaderGatherer::CHeaderGatherer() {
    m_nEpoll = epoll_create1(EPOLL_CLOEXEC);
    m_nWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_nEpoll >= 0 && m_nWake >= 0) {
        epoll_event ev{};
        ev.events = EPOLLIN;
        ev.data.fd = m_nWake;
        epoll_ctl(m_nEpoll, EPOLL_CTL_ADD, m_nWake, &ev);
    }
}

CHeaderGatherer::~CHeaderGatherer() {
    for (int fd : {m_nEpoll, m_nWake})
        if (fd >= 0)
            close(fd);
}

bool CHeaderGatherer::Open() {
    std::lock_guard lock(m_mutex);
    m_bOpen = m_nEpoll >= 0 && m_nWake >= 0;
    return m_bOpen;
}

std::vector<CWEBSocket*> CHeaderGatherer::Close() {
    std::vector<CWEBSocket*> left;
    std::lock_guard lock(m_mutex);
    m_bOpen = false;
    for (auto& [fd, parked] : m_parked) {
        epoll_ctl(m_nEpoll, EPOLL_CTL_DEL, fd, nullptr);
        parked->pConnection->PrependReceived(std::move(parked->strBytes));
        left.push_back(parked->pConnection);
    }
    m_parked.clear();
    return left;
}

size_t CHeaderGatherer::Parked() const {
    std::lock_guard lock(m_mutex);
    return m_parked.size();
}

bool CHeaderGatherer::Park(CWEBSocket* pConnection, std::string strBytes,
                           const CHeaderScan& scan) {
    const int fd = static_cast<int>(pConnection->GetSocket());
    // A TLS handshake may wait to send as well as to receive.
    const uint32_t nWrite = pConnection->IsSecure() ? static_cast<uint32_t>(EPOLLOUT) : 0u;
    std::lock_guard lock(m_mutex);
    if (!m_bOpen || m_parked.size() >= kMaxParked)
        return false;
    auto parked = std::make_unique<SParked>(SParked{pConnection, std::move(strBytes), scan});
    // Edge-triggered: every arrival is reported once, and a header already
    // waiting is reported at once.
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLRDHUP | EPOLLET | nWrite;
    ev.data.fd = fd;
    if (epoll_ctl(m_nEpoll, EPOLL_CTL_ADD, fd, &ev) != 0) {
        pConnection->PrependReceived(std::move(parked->strBytes));
        return false;
    }
    m_parked.emplace(fd, std::move(parked));
    return true;
}

void CHeaderGatherer::Wake() {
    const uint64_t one = 1;
    if (m_nWake >= 0 && write(m_nWake, &one, sizeof one) < 0) {
        // Already signalled: the loop wakes all the same.
    }
}

bool CHeaderGatherer::Gather(SParked& parked) {
    char buffer[4096];
    while (!parked.scan.Done()) {
        const ssize_t n = parked.pConnection->ReceiveNow(buffer, sizeof buffer);
        if (n > 0) {
            parked.strBytes.append(buffer, static_cast<size_t>(n));
            parked.scan.Feed(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // Nothing more for now; the end of the stream or an error is for the
        // connection's thread to meet.
        return n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
    }
    return true;
}

void CHeaderGatherer::HandOver(std::unordered_map<int, std::unique_ptr<SParked>>::iterator it,
                               std::vector<CWEBSocket*>& ready) {
    epoll_ctl(m_nEpoll, EPOLL_CTL_DEL, it->first, nullptr);
    it->second->pConnection->PrependReceived(std::move(it->second->strBytes));
    ready.push_back(it->second->pConnection);
    m_parked.erase(it);
}

void CHeaderGatherer::Poll(int nWaitMs, IClock& clock, uint32_t nHeaderTimeoutMs,
                           std::vector<CWEBSocket*>& ready) {
    if (m_nEpoll < 0)
        return;
    epoll_event events[256];
    const int n = epoll_wait(m_nEpoll, events, 256, nWaitMs);
    std::lock_guard lock(m_mutex);
    for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == m_nWake) {
            uint64_t value;
            while (read(m_nWake, &value, sizeof value) > 0) {
            }
            continue;
        }
        auto it = m_parked.find(fd);
        if (it == m_parked.end())
            continue;
        if (Gather(*it->second) || (events[i].events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)))
            HandOver(it, ready);
    }
    // A header past its deadline goes on with what arrived. (The clock is
    // read only while someone is parked.)
    if (nHeaderTimeoutMs == 0 || m_parked.empty())
        return;
    // Looked at every 100 ms, however often connections send.
    const auto tick = std::chrono::steady_clock::now();
    if (tick < m_nextDeadlineScan)
        return;
    m_nextDeadlineScan = tick + std::chrono::milliseconds(100);
    const uint32_t now = clock.GetTickCount();
    for (auto it = m_parked.begin(); it != m_parked.end();) {
        auto next = std::next(it);
        if (now - it->second->pConnection->AcceptTick() >= nHeaderTimeoutMs)
            HandOver(it, ready);
        it = next;
    }
}
