#include "ConnectionThreads.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <ctime>
#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <sys/syscall.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {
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
    std::atomic<CWEBSocket*> pJob{nullptr};
    bool bQuit = false;
};

CConnectionThreads::CConnectionThreads(Job job, unsigned int nIdleSeconds)
    : m_job(job), m_nIdleSeconds(nIdleSeconds) {}

bool CConnectionThreads::Start(CWEBSocket* pConnection) {
    ++m_nBusy;
    SWorker* pIdle = nullptr;
    {
        std::lock_guard lock(m_idleMutex);
        if (!m_idle.empty()) {
            pIdle = m_idle.back();
            m_idle.pop_back();
        }
    }
    if (pIdle) {
        pIdle->pJob.store(pConnection, std::memory_order_relaxed);
        pIdle->wake.Release();
        return true;
    }
    ++m_nThreads;
    try {
        std::thread([self = shared_from_this(), pConnection] {
            self->Worker(pConnection);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        --m_nThreads;
        Finished();
        return false;
    }
}

void CConnectionThreads::Finished() {
    --m_nBusy;
    if (m_nWaiters.load() > 0) {
        std::lock_guard lock(m_waitMutex);
        m_cvDone.notify_all();
    }
}

void CConnectionThreads::Worker(CWEBSocket* pFirst) {
    // Waking a connection thread must not preempt the accept thread that
    // woke it: it is the one serial step every connection goes through.
    sched_param param{};
    pthread_setschedparam(pthread_self(), SCHED_BATCH, &param);
    // sendfile has no MSG_NOSIGNAL: a client gone mid-answer must give
    // EPIPE here, not a SIGPIPE that ends the host process.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    SWorker self;
    CWEBSocket* pJob = pFirst;
    for (;;) {
        m_job(pJob);
        Finished();
        {
            std::lock_guard lock(m_idleMutex);
            m_idle.push_back(&self);
        }
        if (!self.wake.Wait(m_nIdleSeconds)) {
            std::unique_lock lock(m_idleMutex);
            auto it = std::find(m_idle.begin(), m_idle.end(), &self);
            if (it != m_idle.end()) {
                m_idle.erase(it);
                break;
            }
            // Taken for a connection just now: the wake-up is on its way.
            lock.unlock();
            self.wake.Wait(-1);
        }
        if (self.bQuit)
            break;
        pJob = self.pJob.load(std::memory_order_relaxed);
    }
    --m_nThreads;
}

bool CConnectionThreads::WaitForSlot(unsigned int nMax, const std::atomic<bool>* pStop) {
    if (m_nBusy.load() < nMax)
        return true;
    ++m_nWaiters;
    std::unique_lock lock(m_waitMutex);
    bool bOk = true;
    while (m_nBusy.load() >= nMax) {
        if (pStop && pStop->load()) {
            bOk = false;
            break;
        }
        m_cvDone.wait_for(lock, std::chrono::milliseconds(100));
    }
    --m_nWaiters;
    return bOk;
}

bool CConnectionThreads::WaitIdle(unsigned int nMs) {
    ++m_nWaiters;
    std::unique_lock lock(m_waitMutex);
    const bool bIdle = m_cvDone.wait_for(lock, std::chrono::milliseconds(nMs),
                                         [&] { return m_nBusy.load() == 0; });
    --m_nWaiters;
    return bIdle;
}

void CConnectionThreads::ReleaseIdle() {
    std::lock_guard lock(m_idleMutex);
    for (SWorker* p : m_idle) {
        p->bQuit = true;
        p->wake.Release();
    }
    m_idle.clear();
}
