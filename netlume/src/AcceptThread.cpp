// The accept thread and the life of one connection thread.
#include "Clock.h"
#include "ConnectionThreads.h"
#include "Conversation.h"
#include "netlume/Netlume.h"
#include "netlume/WebSocket.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <netinet/in.h>
#include <sys/socket.h>
#include <system_error>
#include <unistd.h>

namespace {
// Library-wide, as the accept loop's limits are.
std::atomic<bool> g_bStopRequest{false};
std::atomic<int> g_nFailedAccepts{0};

constexpr int kMaxAcceptErrors = 32;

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

void AcceptThread(CWEBSocket* pListen);
} // namespace

// Runs one connection on its thread: conversation, counts, close.
void SocketThread(CWEBSocket* pConnection) {
    pConnection->SetIOTimeout(60000);
    {
        CWEBConversation conversation(*pConnection);
        pConnection->IncrementConvCount();
        conversation.Run();
        pConnection->Trace("SocketThread: deleting CWEBConversation object.\n", 2);
    }
    pConnection->DecrementConvCount();
    pConnection->CloseAfterAnswer();
    delete pConnection;
}

namespace {
void StartThread(CWEBSocket* pConnection) {
    CNetlume* pServer = pConnection->GetNetlumePtr();
    if (!pServer->ConnectionThreads().Start(pConnection)) {
        SendError(pServer, "StartThread: CRITICAL ERROR: failed to create thread");
        pConnection->SetThreadPtr(nullptr);
        pConnection->Close();
        delete pConnection;
    }
}

void AcceptThread(CWEBSocket* pListen) {
    pListen->Trace("AcceptThread: starting blocking accept loop...\n", 2);
    CNetlume* pServer = pListen->GetNetlumePtr();
    const int fd = static_cast<int>(pListen->GetSocket());
    for (;;) {
        // Beyond the thread cap new connections wait in the listen queue.
        pServer->ConnectionThreads().WaitForSlot(pServer->GetMaxConnectionThreads(),
                                                 &g_bStopRequest);
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        const int conn = g_bStopRequest.load()
                             ? -1
                             : accept4(fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (conn >= 0) {
            auto* pConnection = new CWEBSocket(conn, pServer);
            pConnection->NoteInheritedIOTimeout(pListen->AppliedIOTimeout());
            char ip[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &peer.sin_addr, ip, sizeof ip);
            pConnection->SetClientIP(ip);
            StartThread(pConnection);
            continue;
        }
        const int nError = errno;
        if (g_bStopRequest.load()) {
            pListen->Trace("AcceptThread: server requested to stop...\n", 2);
            g_bStopRequest = false;
            return;
        }
        if (IsTransientAcceptError(nError))
            continue;
        if (IsResourceShortage(nError)) {
            // Out of descriptors or memory: wait for connections to finish.
            pServer->Clock().Sleep(10);
            continue;
        }
        if (g_nFailedAccepts.fetch_add(1) <= kMaxAcceptErrors)
            continue;
        char text[128];
        std::snprintf(text, sizeof text,
                      ">> AcceptThread: exceeded max number of accept errors [error %d]", nError);
        pListen->Trace("AcceptThread: exceeded max number of accept errors\n", 0);
        SendError(pServer, text);
        return;
    }
}
} // namespace

int CWEBSocket::CreateAcceptThread() {
    g_bStopRequest = false;
    Trace("CWEBSocket::CreateAcceptThread: creating thread for block accept loop...\n", 2);
    try {
        m_pAcceptThread = new std::thread(AcceptThread, this);
    } catch (const std::system_error&) {
        m_pAcceptThread = nullptr;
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
    g_bStopRequest = true;
    // close() alone does not wake a thread blocked in accept on Linux.
    if (m_nSocket >= 0)
        shutdown(m_nSocket, SHUT_RDWR);
    // Closing only after the accept thread has ended keeps it from ever
    // accepting on a reused descriptor number.
    JoinAcceptThread();
    Close();
}
