// SPDX-License-Identifier: MIT
// The accept thread and the life of one connection thread.
#include "Clock.h"
#include "ConnectionThreads.h"
#include "Conversation.h"
#include "HeaderScan.h"
#include "PathOps.h"
#include "TlsTransport.h"
#include "netlume/Netlume.h"
#include "netlume/WebSocket.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace {
constexpr int kMaxAcceptErrors = 32;
// How long the accepting thread waits for the rest of a header before it
// parks the connection and goes back to accept.
constexpr auto kFirstWait = std::chrono::microseconds(2000);
// A client sends its request right after the handshake, so the bytes
// mostly come within microseconds of the accept. For that long the thread
// asks again, giving way to any thread with work, rather than sleep: at low
// load a sleep and wake-up would otherwise come before nearly every request.
constexpr auto kSpinWait = std::chrono::microseconds(50);

// Conditions of one connection or of a passing shortage, not of the
// listening socket: retried without counting against the error limit.
bool IsTransientAcceptError(int nError) {
    switch (nError) {
    case EINTR:
    case EAGAIN:
    case ECONNABORTED:
    case EPROTO:
    case ENETDOWN:
    case ENOPROTOOPT:
    case EHOSTDOWN:
    case ENONET:
    case EHOSTUNREACH:
    case EOPNOTSUPP:
    case ENETUNREACH:
    case EPERM:
        return true;
    default:
        return false;
    }
}

bool IsResourceShortage(int nError) {
    return nError == EMFILE || nError == ENFILE || nError == ENOBUFS || nError == ENOMEM;
}

void SendError(CNetlume* pServer, const std::string& strMessage) {
    if (!pServer || !pServer->GetStatusInfoWnd())
        return;
    CInformation info;
    info.m_nType = INFO_ERROR;
    info.m_strMessage = strMessage;
    pServer->SendInfo(info);
}

// Acceptors kept waiting (and threads at work before another is added):
// enough that a core never waits for a thread while one waits for its
// client, few enough not to crowd the cores the server may run on: a
// thread preempted in the middle of an answer waits a whole time slice.
// (On two cores, four put the 99th percentile at concurrency 50 near twice
// that of three; two put it higher at concurrency 256.)
unsigned int CpuCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    return sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned int>(CPU_COUNT(&set))
                                                       : 2;
}

unsigned int AcceptorCount() {
    return std::clamp(CpuCount() + 1, 3u, 8u);
}

// Threads of the gathering loop: over TLS, where it shakes hands, one per
// core the server may run on.
unsigned int LoopCount(const CNetlume& server) {
    return server.IsSecure() ? std::clamp(CpuCount(), 1u, 16u) : 1u;
}

// Gathers headers of parked connections until accepting ends: the
// connection threads accept and serve themselves.
void AcceptThread(CWEBSocket* pListen) {
    pListen->Trace("AcceptThread: starting blocking accept loop...\n", 2);
    // TLS handshakes run in the gathering loop, and OpenSSL writes with
    // write(2): a client gone meanwhile must give EPIPE, not a SIGPIPE.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    CConnectionThreads& threads = pListen->GetNetlumePtr()->ConnectionThreads();
    threads.WaitClosed();
    // Connections still waiting for their header when the server stops.
    for (CWEBSocket* pConnection : threads.TakeUnserved()) {
        pConnection->DecrementConvCount();
        pConnection->Close();
        delete pConnection;
    }
    if (threads.StopRequested()) {
        threads.WaitAcceptorsOut();
        pListen->Trace("AcceptThread: server requested to stop...\n", 2);
        threads.ClearStopRequest();
    }
}

// Reads what a new connection sends within a moment. True when the header
// is in (or will not come): the thread serves it; false when the connection
// was parked until its header is complete. bWhole tells that the bytes read
// end exactly at the header's blank line.
bool HeaderArrived(CWEBSocket* pConnection, bool& bWhole) {
    CConnectionThreads& threads = pConnection->GetNetlumePtr()->ConnectionThreads();
    const int fd = static_cast<int>(pConnection->GetSocket());
    const auto start = std::chrono::steady_clock::now();
    const auto spinEnd = start + kSpinWait;
    const auto deadline = start + kFirstWait;
    CHeaderScan scan;
    std::string bytes;
    char buffer[4096];
    for (;;) {
        // Over TLS the handshake runs within these reads.
        const ssize_t n = pConnection->ReceiveNow(buffer, sizeof buffer);
        if (n > 0) {
            bytes.append(buffer, static_cast<size_t>(n));
            scan.Feed(buffer, static_cast<size_t>(n));
            if (scan.Done())
                break;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
            break;
        const auto now = std::chrono::steady_clock::now();
        if (now < spinEnd) {
            sched_yield();
            continue;
        }
        const auto left = deadline - now;
        if (left <= std::chrono::steady_clock::duration::zero()) {
            if (threads.Park(pConnection, bytes, scan))
                return false;
            break;
        }
        const timespec ts{0, static_cast<long>(
                                 std::chrono::duration_cast<std::chrono::nanoseconds>(left).count())};
        pollfd p{fd, pConnection->WaitEvents(), 0};
        ppoll(&p, 1, &ts, nullptr);
    }
    bWhole = scan.Whole();
    pConnection->PrependReceived(std::move(bytes));
    return true;
}
} // namespace

// Runs one connection on its thread: conversation, counts, close. A new
// connection counts from its accept on, while its header is gathered too.
void SocketThread(CWEBSocket* pConnection, bool bGathered) {
    bool bWhole = false;
    if (!bGathered) {
        CNetlume& server = *pConnection->GetNetlumePtr();
        pConnection->SetAcceptTick(server.Clock().GetTickCount());
        pConnection->IncrementConvCount();
        // A handshake is shaken in the gathering loop, from its first byte.
        if (pConnection->IsSecure() &&
            server.ConnectionThreads().Park(pConnection, std::string(), CHeaderScan()))
            return;
        if (!HeaderArrived(pConnection, bWhole))
            return;
    }
    // A TLS handshake that failed or did not finish in time: there is no
    // channel to answer on.
    if (pConnection->NoSecureChannel()) {
        pConnection->DecrementConvCount();
        pConnection->Close();
        delete pConnection;
        return;
    }
    pConnection->SetIOTimeout(60000);
    bool bMoreMayCome = true;
    {
        CWEBConversation conversation(*pConnection);
        conversation.Run();
        // A GET or HEAD that came whole, with no body announced, leaves
        // nothing unread unless its client sends what it did not announce.
        bMoreMayCome = !bWhole || conversation.MayHaveBody();
        pConnection->Trace("SocketThread: deleting CWEBConversation object.\n", 2);
    }
    pConnection->DecrementConvCount();
    pConnection->CloseAfterAnswer(bMoreMayCome);
    delete pConnection;
}

namespace {
enum class EAcceptFailure { Retry, Shortage, Stop };

// What a failed accept means for the next one. A listening socket that keeps
// failing ends accepting, reported once.
EAcceptFailure AcceptFailed(CWEBSocket* pListen, CConnectionThreads& threads, int nError) {
    if (!threads.IsOpen() || threads.StopRequested())
        return EAcceptFailure::Stop;
    if (IsTransientAcceptError(nError))
        return EAcceptFailure::Retry;
    // Out of descriptors or memory: wait for connections to finish.
    if (IsResourceShortage(nError))
        return EAcceptFailure::Shortage;
    if (threads.CountFailedAccept() <= kMaxAcceptErrors)
        return EAcceptFailure::Retry;
    // Every acceptor meets the same fault; one of them reports it.
    if (threads.Close()) {
        char text[128];
        std::snprintf(text, sizeof text,
                      ">> AcceptThread: exceeded max number of accept errors [error %d]", nError);
        pListen->Trace("AcceptThread: exceeded max number of accept errors\n", 0);
        SendError(pListen->GetNetlumePtr(), text);
    }
    return EAcceptFailure::Stop;
}

CWEBSocket* NewConnection(CWEBSocket* pListen, int fd, const sockaddr_storage& peer,
                          socklen_t len) {
    CNetlume* pServer = pListen->GetNetlumePtr();
    auto* pConnection = new CWEBSocket(fd, pServer);
    pConnection->NoteInheritedIOTimeout(pListen->AppliedIOTimeout());
    pConnection->SetPeer(peer, len);
    if (std::shared_ptr<CTlsContext> pTls = pServer->TlsContext())
        pConnection->SetTransport(std::make_shared<CTlsTransport>(std::move(pTls), fd));
    return pConnection;
}
} // namespace

// One accept on a connection thread. Transient failures are retried here;
// nullptr when accepting has ended (stop, or the error limit reached).
CWEBSocket* AcceptConnection(CWEBSocket* pListen, CConnectionThreads& threads) {
    CNetlume* pServer = pListen->GetNetlumePtr();
    const int fd = static_cast<int>(pListen->GetSocket());
    const int readyFd = threads.ReadyDescriptor();
    while (threads.IsOpen()) {
        if (readyFd >= 0) {
            // The listening socket does not block here: wait for a client
            // or for a connection queued ready, whichever comes first.
            pollfd p[2] = {{fd, POLLIN, 0}, {readyFd, POLLIN, 0}};
            if (poll(p, 2, -1) > 0 && (p[1].revents & POLLIN))
                return nullptr;
        }
        sockaddr_storage peer{};
        socklen_t len = sizeof peer;
        const int conn = accept4(fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (conn >= 0)
            return NewConnection(pListen, conn, peer, len);
        switch (AcceptFailed(pListen, threads, errno)) {
        case EAcceptFailure::Retry:
            continue;
        case EAcceptFailure::Shortage:
            pServer->Clock().Sleep(10);
            continue;
        case EAcceptFailure::Stop:
            return nullptr;
        }
    }
    return nullptr;
}

// One accept in the gathering loop, which parks the connection: it counts
// from here on, while its handshake and header are gathered.
CHeaderGatherer::EAccept AcceptInLoop(CWEBSocket* pListen, CConnectionThreads& threads,
                                      CWEBSocket*& pConnection) {
    // Connections waiting for a thread hold the loop back, as a full cap
    // holds back the threads' accepts.
    if (threads.Queued() >= threads.ServingMax())
        return CHeaderGatherer::EAccept::Pause;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    const int conn = accept4(static_cast<int>(pListen->GetSocket()),
                             reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (conn >= 0) {
        pConnection = NewConnection(pListen, conn, peer, len);
        pConnection->SetAcceptTick(pListen->GetNetlumePtr()->Clock().GetTickCount());
        pConnection->IncrementConvCount();
        return CHeaderGatherer::EAccept::Connection;
    }
    if (errno == EAGAIN || errno == EWOULDBLOCK)
        return CHeaderGatherer::EAccept::Again;
    switch (AcceptFailed(pListen, threads, errno)) {
    case EAcceptFailure::Retry:
        return CHeaderGatherer::EAccept::Again;
    case EAcceptFailure::Shortage:
        return CHeaderGatherer::EAccept::Pause;
    case EAcceptFailure::Stop:
        break;
    }
    return CHeaderGatherer::EAccept::Stop;
}

int CWEBSocket::CreateAcceptThread() {
    m_pServer->ConnectionThreads().ClearStopRequest();
    Trace("CWEBSocket::CreateAcceptThread: creating thread for block accept loop...\n", 2);
    CConnectionThreads& threads = m_pServer->ConnectionThreads();
    // Opened here, before any StopServer can close it again.
    // Over TLS the loop accepts too: a handshake begins on the thread that
    // has the core, with no thread to wake for it.
    if (!threads.Open(this, AcceptorCount(), m_pServer->GetMaxConnectionThreads(),
                      LoopCount(*m_pServer), m_pServer->IsSecure())) {
        SendError(m_pServer, "StartThread: CRITICAL ERROR: failed to create thread");
        threads.Close();
        return 0;
    }
    try {
        m_pAcceptThread = new std::thread(AcceptThread, this);
    } catch (const std::system_error&) {
        m_pAcceptThread = nullptr;
        threads.Close();
        shutdown(m_nSocket, SHUT_RDWR);
        threads.WaitAcceptorsOut();
        return 0;
    }
    return 1;
}

bool CWEBSocket::JoinAcceptThread() {
    if (!m_pAcceptThread)
        return true;
    if (m_pAcceptThread->joinable())
        m_pAcceptThread->join();
    delete m_pAcceptThread;
    m_pAcceptThread = nullptr;
    return true;
}

void CWEBSocket::StopServer() {
    if (m_pServer) {
        m_pServer->ConnectionThreads().RequestStop();
        m_pServer->ConnectionThreads().Close();
    }
    // close() alone does not wake the threads blocked in accept on Linux.
    if (m_nSocket >= 0)
        shutdown(m_nSocket, SHUT_RDWR);
    // Closing only once every acceptor is out keeps them from ever
    // accepting on a reused descriptor number.
    JoinAcceptThread();
    if (m_pServer)
        m_pServer->ConnectionThreads().WaitAcceptorsOut();
    Close();
}
