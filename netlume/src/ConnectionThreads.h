// Threads for accepted connections. Every connection gets a thread of its own
// at once: an idle one left over from an earlier connection when there is
// one, else a new one. Idle threads end after a while without work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

class CWEBSocket;

class CConnectionThreads : public std::enable_shared_from_this<CConnectionThreads> {
public:
    using Job = void (*)(CWEBSocket*);

    CConnectionThreads(Job job, unsigned int nIdleSeconds = 30);

    // Hands the connection to a thread; false when no thread could be made.
    bool Start(CWEBSocket* pConnection);
    // Blocks while nMax connections are being served; false if *pStop became
    // set meanwhile.
    bool WaitForSlot(unsigned int nMax, const std::atomic<bool>* pStop);
    // Waits up to nMs for every connection to finish; true when none is left.
    bool WaitIdle(unsigned int nMs);
    // Lets idle threads end now.
    void ReleaseIdle();
    unsigned int Busy() const;
    unsigned int Threads() const;

private:
    void Worker(CWEBSocket* pFirst);

    Job m_job;
    unsigned int m_nIdleSeconds;
    mutable std::mutex m_mutex;
    std::condition_variable m_cvWork;
    std::condition_variable m_cvDone;
    std::deque<CWEBSocket*> m_queue;
    unsigned int m_nIdle = 0;
    unsigned int m_nBusy = 0;
    unsigned int m_nThreads = 0;
    uint64_t m_nRelease = 0;
};
