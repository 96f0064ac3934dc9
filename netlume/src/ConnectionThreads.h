// Threads for accepted connections. Every connection gets a thread of its own
// at once: an idle one left over from an earlier connection when there is
// one, else a new one. Idle threads end after a while without work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class CWEBSocket;

class CConnectionThreads : public std::enable_shared_from_this<CConnectionThreads> {
public:
    using Job = void (*)(CWEBSocket*);

    explicit CConnectionThreads(Job job, unsigned int nIdleSeconds = 30);

    // Hands the connection to a thread; false when no thread could be made.
    bool Start(CWEBSocket* pConnection);
    // Blocks while nMax connections are being served; false if *pStop became
    // set meanwhile.
    bool WaitForSlot(unsigned int nMax, const std::atomic<bool>* pStop);
    // Waits up to nMs for every connection to finish; true when none is left.
    bool WaitIdle(unsigned int nMs);
    // Lets idle threads end now.
    void ReleaseIdle();
    unsigned int Busy() const { return m_nBusy.load(); }
    unsigned int Threads() const { return m_nThreads.load(); }

private:
    struct SWorker;
    void Worker(CWEBSocket* pFirst);
    void Finished();

    Job m_job;
    unsigned int m_nIdleSeconds;
    // Idle threads, the most recently used last (its stack is still warm).
    std::mutex m_idleMutex;
    std::vector<SWorker*> m_idle;
    std::atomic<unsigned int> m_nBusy{0};
    std::atomic<unsigned int> m_nThreads{0};
    // Only those waiting for connections to finish use these.
    std::mutex m_waitMutex;
    std::condition_variable m_cvDone;
    std::atomic<int> m_nWaiters{0};
};
