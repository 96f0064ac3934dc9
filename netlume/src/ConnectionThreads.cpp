#include "ConnectionThreads.h"

#include <chrono>
#include <system_error>
#include <thread>

CConnectionThreads::CConnectionThreads(Job job, unsigned int nIdleSeconds)
    : m_job(job), m_nIdleSeconds(nIdleSeconds) {}

bool CConnectionThreads::Start(CWEBSocket* pConnection) {
    {
        std::lock_guard lock(m_mutex);
        ++m_nBusy;
        if (m_nIdle > m_queue.size()) {
            m_queue.push_back(pConnection);
            m_cvWork.notify_one();
            return true;
        }
        ++m_nThreads;
    }
    try {
        std::thread([self = shared_from_this(), pConnection] {
            self->Worker(pConnection);
        }).detach();
        return true;
    } catch (const std::system_error&) {
        std::lock_guard lock(m_mutex);
        --m_nBusy;
        --m_nThreads;
        m_cvDone.notify_all();
        return false;
    }
}

void CConnectionThreads::Worker(CWEBSocket* pFirst) {
    CWEBSocket* pJob = pFirst;
    for (;;) {
        m_job(pJob);
        std::unique_lock lock(m_mutex);
        --m_nBusy;
        m_cvDone.notify_all();
        ++m_nIdle;
        const uint64_t release = m_nRelease;
        const bool bGot = m_cvWork.wait_for(lock, std::chrono::seconds(m_nIdleSeconds), [&] {
            return !m_queue.empty() || m_nRelease != release;
        });
        --m_nIdle;
        if (!bGot || m_queue.empty()) {
            --m_nThreads;
            m_cvDone.notify_all();
            return;
        }
        pJob = m_queue.front();
        m_queue.pop_front();
    }
}

bool CConnectionThreads::WaitForSlot(unsigned int nMax, const std::atomic<bool>* pStop) {
    std::unique_lock lock(m_mutex);
    while (m_nBusy >= nMax) {
        if (pStop && pStop->load())
            return false;
        m_cvDone.wait_for(lock, std::chrono::milliseconds(100));
    }
    return true;
}

bool CConnectionThreads::WaitIdle(unsigned int nMs) {
    std::unique_lock lock(m_mutex);
    return m_cvDone.wait_for(lock, std::chrono::milliseconds(nMs), [&] { return m_nBusy == 0; });
}

void CConnectionThreads::ReleaseIdle() {
    std::lock_guard lock(m_mutex);
    ++m_nRelease;
    m_cvWork.notify_all();
}

unsigned int CConnectionThreads::Busy() const {
    std::lock_guard lock(m_mutex);
    return m_nBusy;
}

unsigned int CConnectionThreads::Threads() const {
    std::lock_guard lock(m_mutex);
    return m_nThreads;
}
