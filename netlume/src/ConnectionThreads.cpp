// SPDX-License-Identifier: MIT
#include "ConnectionThreads.h"

#include "Clock.h"
#include "netlume/Netlume.h"
#include "netlume/WebSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {
// The pool of the connection thread running this code, if it is one.
thread_local CConnectionThreads* t_pThreads = nullptr;

// A one-shot wake-up on a futex word: no spinning, which on a server with
// few cores only takes time from the threads doing work.
class CWakeup {
public:
    void Release() {
        // Only a waiter already asleep needs the system call.
        if (m_word.exchange(kReleased, std::memory_order_release) == kSleeping)
            syscall(SYS_futex, &m_word, FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
    }
    // True when released within the time (the release is consumed); a
    // negative time waits for ever.
    bool Wait(long nSeconds) {
        timespec ts{nSeconds, 0};
        for (;;) {
            int expected = kReleased;
            if (m_word.compare_exchange_strong(expected, kIdle, std::memory_order_acquire))
                return true;
            expected = kIdle;
            if (!m_word.compare_exchange_strong(expected, kSleeping) && expected != kSleeping)
                continue;
            const long r = syscall(SYS_futex, &m_word, FUTEX_WAIT_PRIVATE, kSleeping,
                                   nSeconds < 0 ? nullptr : &ts, nullptr, 0);
            if (r != 0 && errno == ETIMEDOUT) {
                expected = kReleased;
                if (m_word.compare_exchange_strong(expected, kIdle, std::memory_order_acquire))
                    return true;
                expected = kSleeping;
                m_word.compare_exchange_strong(expected, kIdle);
                return false;
            }
        }
    }

private:
    static constexpr int kIdle = 0;
    static constexpr int kReleased = 1;
    static constexpr int kSleeping = 2;
    std::atomic<int> m_word{kIdle};
};
} // namespace

struct CConnectionThreads::SWorker {
    CWakeup wake;
};

CConnectionThreads::CConnectionThreads(Job job, Accept accept, AcceptNow acceptNow,
                                       unsigned int nIdleSeconds)
    : m_job(job), m_accept(accept), m_acceptNow(acceptNow), m_nIdleSeconds(nIdleSeconds),
      m_nReadyFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

CConnectionThreads::~CConnectionThreads() {
    if (m_nReadyFd >= 0)
        close(m_nReadyFd);
}

bool CConnectionThreads::Open(CWEBSocket* pListen, unsigned int nAcceptors, unsigned int nMax,
                              unsigned int nLoops, bool bLoopAccepts) {
    m_pListen = pListen;
    m_nMax = std::max(1u, nMax);
    // The loop's threads leave at least one for connections.
    m_nLoops = std::clamp(nLoops, 1u, std::max(1u, m_nMax.load() / 2));
    // Acceptors blocked in accept() cannot see a queued connection: a few
    // threads more than the acceptors stay free for it, or with a cap too
    // small for that, acceptors wait on the listening socket and the queue
    // together.
    m_nTarget = std::max(1u, std::min(nAcceptors, PoolMax()));
    m_bPollAccept = PoolMax() <= m_nTarget.load() + 1 && m_nReadyFd >= 0;
    const int fd = static_cast<int>(pListen->GetSocket());
    const int flags = fcntl(fd, F_GETFL);
    m_nFailedAccepts = 0;
    m_gatherer.Open();
    // The loop accepting: the connection threads only serve.
    const bool bLoop =
        bLoopAccepts && m_acceptNow && m_gatherer.Listen(fd, [this](CWEBSocket*& pConnection) {
            return m_acceptNow(m_pListen, *this, pConnection);
        });
    if (bLoop) {
        m_nTarget = 0;
        m_bPollAccept = false;
    }
    fcntl(fd, F_SETFL, m_bPollAccept || bLoop ? flags | O_NONBLOCK : flags & ~O_NONBLOCK);
    m_bOpen = true;
    for (unsigned int i = 1; i < m_nLoops.load(); ++i) {
        try {
            m_loops.emplace_back([this] { Loop(); });
        } catch (const std::system_error&) {
            m_nLoops = static_cast<unsigned int>(m_loops.size()) + 1;
            break;
        }
    }
    bool bAny = bLoop;
    for (unsigned int i = 0; i < m_nTarget.load(); ++i)
        bAny = AddAcceptor() || bAny;
    return bAny;
}

bool CConnectionThreads::Close() {
    const bool bWasOpen = m_bOpen.exchange(false);
    m_gatherer.Wake();
    Notify(m_nClosedWaiters);
    return bWasOpen;
}

bool CConnectionThreads::Park(CWEBSocket* pConnection, std::string strBytes,
                              const CHeaderScan& scan) {
    return m_bOpen.load() && m_gatherer.Park(pConnection, std::move(strBytes), scan);
}

void CConnectionThreads::Ready(CWEBSocket* pConnection) {
    {
        std::lock_guard lock(m_readyMutex);
        m_ready.push_back(pConnection);
        ++m_nReady;
        if (m_bPollAccept) {
            const uint64_t one = 1;
            if (write(m_nReadyFd, &one, sizeof one) < 0) {
                // Already signalled.
            }
        }
    }
    // A resting thread, or a new one within the cap; else the next thread
    // done with its connection takes it.
    AddAcceptor();
}

CWEBSocket* CConnectionThreads::PopReady() {
    std::lock_guard lock(m_readyMutex);
    if (m_ready.empty())
        return nullptr;
    CWEBSocket* p = m_ready.front();
    m_ready.pop_front();
    --m_nReady;
    if (m_ready.empty() && m_bPollAccept) {
        uint64_t value;
        while (read(m_nReadyFd, &value, sizeof value) > 0) {
        }
    }
    return p;
}

std::vector<CWEBSocket*> CConnectionThreads::TakeUnserved() {
    std::vector<CWEBSocket*> left = m_gatherer.Close();
    while (CWEBSocket* p = PopReady())
        left.push_back(p);
    return left;
}

bool CConnectionThreads::TakeSlot() {
    unsigned int n = m_nSlots.load();
    do {
        if (n >= PoolMax())
            return false;
    } while (!m_nSlots.compare_exchange_weak(n, n + 1));
    return true;
}

void CConnectionThreads::Notify(const std::atomic<int>& nWaiters) {
    if (nWaiters.load() > 0) {
        std::lock_guard lock(m_waitMutex);
        m_cvChanged.notify_all();
    }
}

bool CConnectionThreads::AddAcceptor() {
    SWorker* pIdle = nullptr;
    {
        std::lock_guard lock(m_idleMutex);
        if (!m_idle.empty()) {
            pIdle = m_idle.back();
            m_idle.pop_back();
        }
    }
    if (pIdle) {
        pIdle->wake.Release();
        return true;
    }
    // Resting threads count against the cap as well.
    unsigned int n = m_nThreads.load();
    do {
        if (n >= PoolMax())
            return false;
    } while (!m_nThreads.compare_exchange_weak(n, n + 1));
    try {
        std::thread([self = shared_from_this()] { self->Worker(); }).detach();
        return true;
    } catch (const std::system_error&) {
        --m_nThreads;
        return false;
    }
}

void CConnectionThreads::Replenish() {
    if (m_nAccepting.load() != 0 || !m_bOpen.load())
        return;
    const unsigned int nBusy = m_nBusy.load();
    const unsigned int nWaiting = m_nWaiting.load();
    if (nBusy < nWaiting || nBusy - nWaiting < m_nTarget.load())
        AddAcceptor();
}

CConnectionThreads::CWaitScope::CWaitScope() : m_pThreads(t_pThreads) {
    if (m_pThreads) {
        ++m_pThreads->m_nWaiting;
        m_pThreads->Replenish();
    }
}

CConnectionThreads::CWaitScope::~CWaitScope() {
    if (m_pThreads)
        --m_pThreads->m_nWaiting;
}

bool CConnectionThreads::EnterAccept(bool bHoldsSlot) {
    if (!bHoldsSlot && !TakeSlot())
        return false;
    unsigned int n = m_nAccepting.load();
    do {
        if (n >= m_nTarget.load()) {
            --m_nSlots;
            return false;
        }
    } while (!m_nAccepting.compare_exchange_weak(n, n + 1));
    // Counted before the check, so that Close followed by WaitAcceptorsOut
    // cannot miss a thread on its way into accept().
    if (!m_bOpen.load()) {
        LeaveAccept();
        --m_nSlots;
        return false;
    }
    return true;
}

void CConnectionThreads::LeaveAccept() {
    --m_nAccepting;
    Notify(m_nOutWaiters);
}

void CConnectionThreads::Worker() {
    // sendfile and OpenSSL's writes have no MSG_NOSIGNAL: a client gone
    // mid-answer must give EPIPE here, not a SIGPIPE that ends the host
    // process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    t_pThreads = this;
    SWorker self;
    bool bHoldsSlot = false;
    while (!m_bQuit.load()) {
        // Connections whose header came in while parked go first.
        if (m_nReady.load() > 0 && (bHoldsSlot || TakeSlot())) {
            bHoldsSlot = true;
            if (CWEBSocket* pConnection = PopReady()) {
                ++m_nBusy;
                m_job(pConnection, true);
                --m_nBusy;
                Notify(m_nIdleWaiters);
                continue;
            }
        }
        if (EnterAccept(bHoldsSlot)) {
            CWEBSocket* pConnection = m_accept(m_pListen, *this);
            if (pConnection) {
                ++m_nBusy;
                ++m_nAccepted;
                // The last one waiting takes a connection: another one may
                // wait in its place (only while fewer than the target are at
                // work, so the pool does not grow with the load).
                --m_nAccepting;
                Replenish();
                m_job(pConnection, false);
                --m_nBusy;
                Notify(m_nIdleWaiters);
                // Its slot is kept for going back to accept.
                bHoldsSlot = true;
                continue;
            }
            LeaveAccept();
            --m_nSlots;
        }
        bHoldsSlot = false;
        if (m_nReady.load() > 0 && m_bOpen.load())
            continue;
        {
            std::lock_guard lock(m_idleMutex);
            if (m_bQuit.load())
                break;
            m_idle.push_back(&self);
        }
        if (!self.wake.Wait(m_nIdleSeconds)) {
            std::unique_lock lock(m_idleMutex);
            auto it = std::find(m_idle.begin(), m_idle.end(), &self);
            if (it != m_idle.end()) {
                m_idle.erase(it);
                break;
            }
            // Taken just now: the wake-up is on its way.
            lock.unlock();
            self.wake.Wait(-1);
        }
    }
    --m_nThreads;
}

void CConnectionThreads::Loop() {
    // OpenSSL writes with write(2): a client gone in the middle of its
    // handshake must give EPIPE, not a SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    CNetlume& server = *m_pListen->GetNetlumePtr();
    std::vector<CWEBSocket*> ready;
    while (m_bOpen.load()) {
        ready.clear();
        m_gatherer.Poll(100, server.Clock(), server.GetHeaderTimeout(), ready, 1);
        for (CWEBSocket* p : ready)
            Ready(p);
    }
}

void CConnectionThreads::WaitClosed() {
    CNetlume& server = *m_pListen->GetNetlumePtr();
    std::vector<CWEBSocket*> ready;
    auto nextCheck = std::chrono::steady_clock::now();
    unsigned int nAcceptedBefore = m_nAccepted.load();
    // With several threads in the loop each takes one event at a time, so
    // that none sits on a batch while another is idle.
    const int nEvents = m_nLoops.load() > 1 ? 1 : 256;
    while (m_bOpen.load()) {
        ready.clear();
        m_gatherer.Poll(100, server.Clock(), server.GetHeaderTimeout(), ready, nEvents);
        for (CWEBSocket* p : ready)
            Ready(p);
        const auto now = std::chrono::steady_clock::now();
        if (now < nextCheck)
            continue;
        nextCheck = now + std::chrono::milliseconds(100);
        // Only when no accept completed in the interval: a thread that is
        // merely between two accepts needs no company.
        const unsigned int nAccepted = m_nAccepted.load();
        if (nAccepted == nAcceptedBefore && m_nTarget.load() > 0 && m_nAccepting.load() == 0 &&
            m_nSlots.load() < PoolMax())
            AddAcceptor();
        nAcceptedBefore = nAccepted;
    }
    for (std::thread& loop : m_loops)
        loop.join();
    m_loops.clear();
}

void CConnectionThreads::WaitAcceptorsOut() {
    ++m_nOutWaiters;
    std::unique_lock lock(m_waitMutex);
    m_cvChanged.wait(lock, [&] { return m_nAccepting.load() == 0; });
    --m_nOutWaiters;
}

bool CConnectionThreads::WaitIdle(unsigned int nMs) {
    ++m_nIdleWaiters;
    std::unique_lock lock(m_waitMutex);
    const bool bIdle = m_cvChanged.wait_for(lock, std::chrono::milliseconds(nMs),
                                            [&] { return m_nBusy.load() == 0; });
    --m_nIdleWaiters;
    return bIdle;
}

void CConnectionThreads::ReleaseIdle() {
    std::lock_guard lock(m_idleMutex);
    m_bQuit = true;
    for (SWorker* p : m_idle)
        p->wake.Release();
    m_idle.clear();
}
