// SPDX-License-Identifier: MIT
#include "HeaderGatherer.h"

#include "Clock.h"
#include "netlume/WebSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

// A failed call leaves -1 in its member; Open then reports false and Park keeps refusing.
CHeaderGatherer::CHeaderGatherer() {
    m_nEpoll = epoll_create1(EPOLL_CLOEXEC);
    m_nWake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_nEpoll >= 0 && m_nWake >= 0) {
        // Level-triggered and read only by Open: once woken, every thread
        // in the loop sees it.
        epoll_event ev{};
        // Level-triggered, unlike the connections: a Wake that comes before epoll_wait still ends
        // the next wait.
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
    uint64_t value;
    while (m_nWake >= 0 && read(m_nWake, &value, sizeof value) > 0) {
    }
    return m_bOpen;
}

bool CHeaderGatherer::Listen(int fd, AcceptFn accept) {
    m_accept = std::move(accept);
    m_nListen = fd;
    m_nListenResume = 0;
    if (ArmListen(EPOLL_CTL_ADD))
        return true;
    m_nListen = -1;
    return false;
}

bool CHeaderGatherer::ArmListen(int nOperation) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLONESHOT;
    ev.data.fd = m_nListen;
    return epoll_ctl(m_nEpoll, nOperation, m_nListen, &ev) == 0;
}

void CHeaderGatherer::AcceptOne(std::vector<CWEBSocket*>& ready) {
    // One at a time: the socket goes back to the end of the line, behind
    // the handshakes already under way.
    CWEBSocket* pConnection = nullptr;
    switch (m_accept(pConnection)) {
    case EAccept::Connection:
        // Its first bytes are most likely there already: its event comes
        // at once. A full table leaves it to its thread.
        if (!Park(pConnection, std::string(), CHeaderScan()))
            ready.push_back(pConnection);
        ArmListen(EPOLL_CTL_MOD);
        break;
    case EAccept::Again:
        ArmListen(EPOLL_CTL_MOD);
        break;
    case EAccept::Pause: {
        const auto resume = std::chrono::steady_clock::now() + std::chrono::milliseconds(10);
        m_nListenResume = resume.time_since_epoch().count();
        break;
    }
    case EAccept::Stop:
        break;
    }
}

void CHeaderGatherer::ResumeListen() {
    int64_t nResume = m_nListenResume.load(std::memory_order_relaxed);
    if (nResume == 0 || std::chrono::steady_clock::now().time_since_epoch().count() < nResume)
        return;
    if (m_nListenResume.compare_exchange_strong(nResume, 0))
        ArmListen(EPOLL_CTL_MOD);
}

std::vector<CWEBSocket*> CHeaderGatherer::Close() {
    std::vector<CWEBSocket*> left;
    std::lock_guard lock(m_mutex);
    m_bOpen = false;
    if (m_nListen >= 0)
        epoll_ctl(m_nEpoll, EPOLL_CTL_DEL, m_nListen, nullptr);
    m_nListen = -1;
    m_accept = nullptr;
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

bool CHeaderGatherer::Arm(int fd, const SParked& parked, int nOperation) {
    // One event at a time, for what the connection waits for: a TLS
    // handshake may wait to send as well as to receive. A connection that
    // is ready already is reported at once.
    const bool bSend = (parked.pConnection->WaitEvents() & POLLOUT) != 0;
    epoll_event ev{};
    ev.events = EPOLLONESHOT | EPOLLRDHUP | (bSend ? EPOLLOUT : EPOLLIN);
    ev.data.fd = fd;
    return epoll_ctl(m_nEpoll, nOperation, fd, &ev) == 0;
}

bool CHeaderGatherer::Park(CWEBSocket* pConnection, std::string strBytes,
                           const CHeaderScan& scan) {
    const int fd = static_cast<int>(pConnection->GetSocket());
    SParked* pParked = nullptr;
    {
        std::lock_guard lock(m_mutex);
        if (!m_bOpen || m_parked.size() >= kMaxParked)
            return false;
        // In the table before it is armed: its first event may come at once.
        auto [it, bNew] = m_parked.emplace(
            fd, std::make_unique<SParked>(SParked{pConnection, std::move(strBytes), scan}));
        if (!bNew)
            return false;
        pParked = it->second.get();
    }
    if (Arm(fd, *pParked, EPOLL_CTL_ADD))
        return true;
    std::lock_guard lock(m_mutex);
    auto it = m_parked.find(fd);
    if (it == m_parked.end())
        return true; // handed over at its deadline meanwhile
    pConnection->PrependReceived(std::move(it->second->strBytes));
    m_parked.erase(it);
    return false;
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
        // Over TLS the handshake runs within these reads.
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

std::unique_ptr<CHeaderGatherer::SParked> CHeaderGatherer::Take(Map::iterator it) {
    std::unique_ptr<SParked> pParked = std::move(it->second);
    m_parked.erase(it);
    return pParked;
}

void CHeaderGatherer::HandOver(int fd, std::unique_ptr<SParked> pParked,
                               std::vector<CWEBSocket*>& ready) {
    // Out of the table, so nobody else sees it: this needs no lock.
    epoll_ctl(m_nEpoll, EPOLL_CTL_DEL, fd, nullptr);
    pParked->pConnection->PrependReceived(std::move(pParked->strBytes));
    ready.push_back(pParked->pConnection);
}

void CHeaderGatherer::Poll(int nWaitMs, IClock& clock, uint32_t nHeaderTimeoutMs,
                           std::vector<CWEBSocket*>& ready, int nEvents) {
    if (m_nEpoll < 0)
        return;
    epoll_event events[kMaxEvents];
    const int n = epoll_wait(m_nEpoll, events, std::clamp(nEvents, 1, kMaxEvents), nWaitMs);
    for (int i = 0; i < n; ++i) {
        const int fd = events[i].data.fd;
        if (fd == m_nWake)
            continue;
        if (fd == m_nListen) {
            AcceptOne(ready);
            continue;
        }
        SParked* pParked = nullptr;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_parked.find(fd);
            if (it == m_parked.end() || it->second->bBusy)
                continue;
            pParked = it->second.get();
            pParked->bBusy = true;
        }
        // Its event is taken and nobody else touches it: only this thread
        // hands it over or arms it again.
        const bool bReady =
            Gather(*pParked) || (events[i].events & (EPOLLERR | EPOLLHUP | EPOLLRDHUP)) != 0;
        std::unique_ptr<SParked> pDone;
        {
            std::lock_guard lock(m_mutex);
            auto it = m_parked.find(fd);
            pParked->bBusy = false;
            // Armed again under the lock: its next event cannot find it busy.
            if (bReady || !Arm(fd, *pParked, EPOLL_CTL_MOD))
                pDone = Take(it);
        }
        if (pDone)
            HandOver(fd, std::move(pDone), ready);
    }
    if (m_nListen >= 0)
        ResumeListen();
    HandOverLate(clock, nHeaderTimeoutMs, ready);
}

void CHeaderGatherer::HandOverLate(IClock& clock, uint32_t nHeaderTimeoutMs,
                                   std::vector<CWEBSocket*>& ready) {
    // A header past its deadline goes on with what arrived, looked at every
    // 100 ms however often connections send. (The clock is read only while
    // someone is parked.)
    if (nHeaderTimeoutMs == 0)
        return;
    const auto tick = std::chrono::steady_clock::now();
    const int64_t nNow = tick.time_since_epoch().count();
    const int64_t nNext = (tick + std::chrono::milliseconds(100)).time_since_epoch().count();
    // One thread looks; the others go on.
    int64_t nDue = m_nNextDeadlineScan.load(std::memory_order_relaxed);
    if (nNow < nDue || !m_nNextDeadlineScan.compare_exchange_strong(nDue, nNext))
        return;
    std::vector<std::pair<int, std::unique_ptr<SParked>>> late;
    {
        std::lock_guard lock(m_mutex);
        if (m_parked.empty())
            return;
        const uint32_t now = clock.GetTickCount();
        for (auto it = m_parked.begin(); it != m_parked.end();) {
            auto next = std::next(it);
            if (!it->second->bBusy &&
                now - it->second->pConnection->AcceptTick() >= nHeaderTimeoutMs) {
                const int fd = it->first;
                late.emplace_back(fd, Take(it));
            }
            it = next;
        }
    }
    for (auto& [fd, pParked] : late)
        HandOver(fd, std::move(pParked), ready);
}
