// SPDX-License-Identifier: MIT
// Threads for accepted connections. Threads of the cache wait in accept() on
// the listening socket themselves and serve the connection they accepted, so
// a connection whose request comes at once has its own thread with no
// hand-off between threads. A connection whose header is still incomplete
// is parked in the header gatherer instead, which the accept thread runs;
// once its header is in, it is queued for the next free thread. A few
// acceptors are kept waiting: a thread done with its connection takes a
// queued one, else goes back to accept while fewer are waiting, else rests
// in the cache; one more is woken or made when none is left waiting. Idle
// threads end after a while without work. Over TLS, where the handshake
// costs far more than the answer, connections are parked at once and their
// handshakes run in the gathering loop on one thread per core, so that
// handshakes are done one after another in the order they come instead of
// sharing the cores among as many threads. Every thread of the server (the
// accept thread and the loop's threads too) counts against its cap.
#pragma once

#include "HeaderGatherer.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CWEBSocket;

class CConnectionThreads : public std::enable_shared_from_this<CConnectionThreads> {
public:
    // Serves one connection and disposes of it; bGathered when its header
    // was gathered while it was parked.
    using Job = void (*)(CWEBSocket*, bool bGathered);
    // Waits for one connection on the listening socket; nullptr when this
    // thread is to stop accepting.
    using Accept = CWEBSocket* (*)(CWEBSocket* pListen, CConnectionThreads& threads);

    // Accepts one connection on the listening socket without waiting, for
    // the gathering loop.
    using AcceptNow = CHeaderGatherer::EAccept (*)(CWEBSocket* pListen, CConnectionThreads& threads,
                                                   CWEBSocket*& pConnection);

    CConnectionThreads(Job job, Accept accept, AcceptNow acceptNow = nullptr,
                       unsigned int nIdleSeconds = 30);
    ~CConnectionThreads();

    // Starts accepting on pListen with nAcceptors threads waiting, at most
    // nMax connections served at once (beyond that nobody accepts), and
    // nLoops threads running the gathering loop (the accept thread is one of
    // them); with bLoopAccepts the loop's threads accept instead, and
    // connection threads only serve. False when not a single thread could be
    // made. Another acceptor is added only
    // while fewer than nAcceptors threads are at work (not waiting for a
    // client or a program): more running threads than cores only share the
    // cores, and the connections queued in the kernel are taken in order.
    bool Open(CWEBSocket* pListen, unsigned int nAcceptors, unsigned int nMax,
              unsigned int nLoops = 1, bool bLoopAccepts = false);
    // Ends accepting; true for the call that ended it. Acceptors blocked in
    // accept() still need the socket shut down to notice.
    bool Close();
    bool IsOpen() const { return m_bOpen.load(); }
    // Runs the header gatherer until Close. Meanwhile, when nobody has been
    // accepting for a while, one more acceptor is added: the threads at work
    // may all be held by slow clients in waits not marked as such.
    void WaitClosed();
    // Threads running the gathering loop.
    unsigned int Loops() const { return m_nLoops.load(); }
    // Connections whose header is in, waiting for a thread.
    unsigned int Queued() const { return m_nReady.load(); }
    // Threads that may serve at once.
    unsigned int ServingMax() const { return PoolMax(); }
    // Parks a connection whose header is incomplete; false when it cannot be
    // parked (the caller then reads the header itself).
    bool Park(CWEBSocket* pConnection, std::string strBytes, const CHeaderScan& scan);
    // After WaitClosed: the connections parked or queued and not served, to
    // be closed.
    std::vector<CWEBSocket*> TakeUnserved();
    // Set while accept() is left for a connection queued ready: with a cap
    // that leaves no thread outside accept, acceptors wait on this as well.
    int ReadyDescriptor() const { return m_bPollAccept ? m_nReadyFd : -1; }

    // The accept loop's stop request and failed-accept count, this server's
    // own.
    void RequestStop() { m_bStopRequest = true; }
    bool StopRequested() const { return m_bStopRequest.load(); }
    void ClearStopRequest() { m_bStopRequest = false; }
    // Counts a failed accept; the count before it.
    int CountFailedAccept() { return m_nFailedAccepts.fetch_add(1); }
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
    // Queues a connection whose header is in and finds a thread for it.
    void Ready(CWEBSocket* pConnection);
    CWEBSocket* PopReady();
    bool TakeSlot();
    // Threads the cache may hold: the cap less the loop's threads.
    unsigned int PoolMax() const {
        return m_nMax.load() > m_nLoops.load() ? m_nMax.load() - m_nLoops.load() : 1;
    }
    // The gathering loop on a thread of its own, until Close.
    void Loop();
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
    AcceptNow m_acceptNow;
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
    // Accepts completed, for the accept thread's look once in a while.
    std::atomic<unsigned int> m_nAccepted{0};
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
    CHeaderGatherer m_gatherer;
    std::atomic<unsigned int> m_nLoops{1};
    std::vector<std::thread> m_loops;
    // Connections whose header is in, waiting for a thread.
    std::mutex m_readyMutex;
    std::deque<CWEBSocket*> m_ready;
    std::atomic<unsigned int> m_nReady{0};
    int m_nReadyFd = -1;
    bool m_bPollAccept = false;
    std::atomic<bool> m_bStopRequest{false};
    std::atomic<int> m_nFailedAccepts{0};
};
