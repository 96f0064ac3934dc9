// Threads for accepted connections. Threads of the cache wait in accept() on
// the listening socket themselves and serve the connection they accepted, so
// every connection has its own thread at once with no hand-off between
// threads. A few acceptors are kept waiting: a thread done with its
// connection goes back to accept while fewer are waiting, else it rests in
// the cache, and one more is woken or made when none is left waiting. Idle
// threads end after a while without work.
#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

class CWEBSocket;

class CConnectionThreads : public std::enable_shared_from_this<CConnectionThreads> {
public:
    // Serves one connection and disposes of it.
    using Job = void (*)(CWEBSocket*);
    // Waits for one connection on the listening socket; nullptr when this
    // thread is to stop accepting.
    using Accept = CWEBSocket* (*)(CWEBSocket* pListen, CConnectionThreads& threads);

    CConnectionThreads(Job job, Accept accept, unsigned int nIdleSeconds = 30);

    // Starts accepting on pListen with nAcceptors threads waiting, at most
    // nMax connections served at once (beyond that nobody accepts); false
    // when not a single thread could be made. Another acceptor is added only
    // while fewer than nAcceptors threads are at work (not waiting for a
    // client or a program): more running threads than cores only share the
    // cores, and the connections queued in the kernel are taken in order.
    bool Open(CWEBSocket* pListen, unsigned int nAcceptors, unsigned int nMax);
    // Ends accepting; true for the call that ended it. Acceptors blocked in
    // accept() still need the socket shut down to notice.
    bool Close();
    bool IsOpen() const { return m_bOpen.load(); }
    // Blocks until Close. Meanwhile, when nobody has been accepting for a
    // while, one more acceptor is added: the threads at work may all be
    // held by slow clients in waits not marked as such.
    void WaitClosed();
    // Blocks until no thread is inside accept() or about to enter it: after
    // Close the listening socket may then be closed.
    void WaitAcceptorsOut();
    // Waits up to nMs for every connection to finish; true when none is left.
    bool WaitIdle(unsigned int nMs);
    // Lets idle threads end now, and any that come to rest later.
    void ReleaseIdle();
    // Marks a connection thread's wait that may last (client, program, name
    // service), so that others accept meanwhile.
    class CWaitScope {
    public:
        CWaitScope();
        ~CWaitScope();
        CWaitScope(const CWaitScope&) = delete;
        CWaitScope& operator=(const CWaitScope&) = delete;

    private:
        CConnectionThreads* m_pThreads;
    };

    unsigned int Busy() const { return m_nBusy.load(); }
    unsigned int Accepting() const { return m_nAccepting.load(); }
    unsigned int Threads() const { return m_nThreads.load(); }

private:
    struct SWorker;
    void Worker();
    bool AddAcceptor();
    // Adds an acceptor when none is waiting and fewer than the target are
    // at work.
    void Replenish();
    bool EnterAccept(bool bHoldsSlot);
    void LeaveAccept();
    // Wakes those waiting for a change, if any of the given kind waits.
    void Notify(const std::atomic<int>& nWaiters);

    Job m_job;
    Accept m_accept;
    unsigned int m_nIdleSeconds;
    // The session: written by Open before m_bOpen is set.
    CWEBSocket* m_pListen = nullptr;
    std::atomic<unsigned int> m_nTarget{0};
    std::atomic<unsigned int> m_nMax{1};
    std::atomic<bool> m_bOpen{false};
    std::atomic<bool> m_bQuit{false};
    // Threads accepting or serving, against the cap.
    std::atomic<unsigned int> m_nSlots{0};
    std::atomic<unsigned int> m_nAccepting{0};
    std::atomic<unsigned int> m_nBusy{0};
    // Connection threads inside a CWaitScope.
    std::atomic<unsigned int> m_nWaiting{0};
    std::atomic<unsigned int> m_nThreads{0};
    // Idle threads, the most recently used last (its stack is still warm).
    std::mutex m_idleMutex;
    std::vector<SWorker*> m_idle;
    // Only those waiting for a state change use these; each kind of wait
    // has its count, so the frequent changes rarely need the lock.
    std::mutex m_waitMutex;
    std::condition_variable m_cvChanged;
    std::atomic<int> m_nClosedWaiters{0};
    std::atomic<int> m_nOutWaiters{0};
    std::atomic<int> m_nIdleWaiters{0};
};
