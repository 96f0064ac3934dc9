// SPDX-License-Identifier: MIT
#include "netlume/WebSocket.h"

#include "Clock.h"
#include "ConnectionThreads.h"
#include "PathOps.h"
#include "StringTable.h"
#include "TlsTransport.h"
#include "Trace.h"
#include "netlume/Netlume.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// A backlog of 25 overflows under a burst of a few hundred clients and stalls
// them for seconds in SYN retransmits; the kernel caps this at somaxconn.
constexpr int kListenBacklog = SOMAXCONN;
// Bodies up to this size normally leave at once into the socket's buffer.
constexpr long long kQuickBody = 64 * 1024;
// TLS: held answer bytes are sent once this many wait; file bodies are
// read in pieces of this size (one full record each).
constexpr size_t kTlsRecord = 16 * 1024;
} // namespace

// Reads the connection without blocking first, then waits for it with poll,
// so every wait is bounded by the reader's time-out.
class CWEBSocket::CSocketSource : public IByteSource {
public:
    CSocketSource(int fd, CTlsTransport* pTls) : m_fd(fd), m_pTls(pTls) {}
    int Read(char* pBuffer, int nLength, int nTimeoutMs) override {
        for (;;) {
            const ssize_t n = m_pTls
                                  ? m_pTls->Read(pBuffer, static_cast<size_t>(nLength))
                                  : recv(m_fd, pBuffer, static_cast<size_t>(nLength), MSG_DONTWAIT);
            if (n >= 0)
                return static_cast<int>(n);
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return -1;
            pollfd p{m_fd, m_pTls ? m_pTls->WaitEvents() : static_cast<short>(POLLIN), 0};
            const CConnectionThreads::CWaitScope waiting;
            const int r = poll(&p, 1, nTimeoutMs);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                return -1;
        }
    }

private:
    int m_fd;
    CTlsTransport* m_pTls;
};

CWEBSocket::CWEBSocket(int nSocket, CNetlume* pServer) : m_pServer(pServer), m_nSocket(nSocket) {
    Trace("CWEBSocket: constructor\n", 2);
}

CWEBSocket::CWEBSocket(const CWEBSocket& other) = default;
CWEBSocket& CWEBSocket::operator=(const CWEBSocket& other) = default;

CWEBSocket::~CWEBSocket() {
    Trace("CWEBSocket: destructor\n", 2);
}

void CWEBSocket::Trace(const std::string& strText, int nLevel) const {
    NetlumeTrace(m_pServer, strText, nLevel);
}

void CWEBSocket::Trace(const char* pText, int nLevel) const {
    NetlumeTrace(m_pServer, pText, nLevel);
}

namespace {
// The address to bind: "" or "*" for every address (IPv6 and IPv4 on one
// dual-stack socket where the system has IPv6), a dotted IPv4 address, or an
// IPv6 address with or without brackets ("[::]" is every address too).
bool ListenAddress(const std::string& strAddress, int nPort, sockaddr_storage& out,
                   socklen_t& nLength, bool& bDualStack) {
    out = {};
    bDualStack = false;
    std::string text = strAddress;
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        text = text.substr(1, text.size() - 2);
    auto* v4 = reinterpret_cast<sockaddr_in*>(&out);
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&out);
    if (text.empty() || text == "*") {
        v6->sin6_family = AF_INET6;
        v6->sin6_addr = in6addr_any;
        bDualStack = true;
    } else if (inet_pton(AF_INET, text.c_str(), &v4->sin_addr) == 1) {
        v4->sin_family = AF_INET;
    } else if (inet_pton(AF_INET6, text.c_str(), &v6->sin6_addr) == 1) {
        v6->sin6_family = AF_INET6;
        bDualStack = IN6_IS_ADDR_UNSPECIFIED(&v6->sin6_addr);
    } else {
        return false;
    }
    if (out.ss_family == AF_INET) {
        v4->sin_port = htons(static_cast<uint16_t>(nPort));
        nLength = sizeof(sockaddr_in);
    } else {
        v6->sin6_port = htons(static_cast<uint16_t>(nPort));
        nLength = sizeof(sockaddr_in6);
    }
    return true;
}
} // namespace

namespace {
// The dotted form of an IPv4 address (network order), as inet_ntop writes
// it, without its formatted printing: this runs for every connection.
std::string DottedText(const unsigned char* pBytes) {
    std::string text;
    text.reserve(15);
    for (int i = 0; i < 4; ++i) {
        if (i)
            text += '.';
        char digits[3];
        const auto end = std::to_chars(digits, digits + sizeof digits, pBytes[i]).ptr;
        text.append(digits, end);
    }
    return text;
}
} // namespace

std::string PeerAddressText(const sockaddr_storage& peer) {
    if (peer.ss_family == AF_INET)
        return DottedText(reinterpret_cast<const unsigned char*>(
            &reinterpret_cast<const sockaddr_in&>(peer).sin_addr));
    char ip[INET6_ADDRSTRLEN] = "";
    if (peer.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(peer).sin6_addr;
        // An IPv4 client of a dual-stack socket keeps its dotted address.
        if (IN6_IS_ADDR_V4MAPPED(&a))
            return DottedText(&a.s6_addr[12]);
        inet_ntop(AF_INET6, &a, ip, sizeof ip);
    }
    return ip;
}

int CWEBSocket::Create(int nPort) {
    m_nSocket = -1;
    sockaddr_storage addr{};
    socklen_t len = 0;
    bool bDualStack = false;
    if (!ListenAddress(m_strBindAddress, nPort, addr, len, bDualStack)) {
        m_nLastError = EINVAL;
        Trace("CWEBSocket::Create: the listen address " + m_strBindAddress +
                  " is not an IPv4 or IPv6 address.\n",
              0);
        return 0;
    }
    int fd = socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 && bDualStack && m_strBindAddress.empty()) {
        // No IPv6 on this system: every IPv4 address, as before.
        auto* v4 = reinterpret_cast<sockaddr_in*>(&addr);
        addr = {};
        v4->sin_family = AF_INET;
        v4->sin_port = htons(static_cast<uint16_t>(nPort));
        v4->sin_addr.s_addr = htonl(INADDR_ANY);
        len = sizeof(sockaddr_in);
        bDualStack = false;
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    }
    if (fd < 0) {
        m_nLastError = errno;
        Trace("CWEBSocket::Create: Failed to create a socket.\n", 0);
        return 0;
    }
    // Lets a restarted server bind over connections still in TIME_WAIT; a
    // live listener on the port still makes bind fail.
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bDualStack) {
        const int zero = 0;
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero);
    }
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        m_nLastError = errno;
        Trace("CWEBSocket::Create: error (" + std::to_string(m_nLastError) +
                  ") returned from bind().\n",
              0);
        close(fd);
        return 0;
    }
    m_nSocket = fd;
    m_nAppliedTimeout = -1;
    SetIOTimeout(m_nIOTimeout);
    return 1;
}

int CWEBSocket::Listen() {
    if (listen(m_nSocket, kListenBacklog) != 0) {
        m_nLastError = errno;
        return 0;
    }
    return 1;
}

void CWEBSocket::Close() {
    if (m_nSocket >= 0)
        close(m_nSocket);
    m_nSocket = -1;
}

void CWEBSocket::CloseAfterAnswer() {
    CloseAfterAnswer(true);
}

void CWEBSocket::CloseAfterAnswer(bool bMoreMayCome) {
    if (m_nSocket < 0)
        return;
    if (m_pTls)
        m_pTls->Shutdown();
    int nPending = 0;
    const bool bUnread =
        (m_pReader && m_pReader->Buffered() > 0) || (m_pTls && m_pTls->Pending() > 0) ||
        (bMoreMayCome && ioctl(m_nSocket, FIONREAD, &nPending) == 0 && nPending > 0);
    if (bUnread) {
        shutdown(m_nSocket, SHUT_WR);
        const CConnectionThreads::CWaitScope waiting;
        // Up to 2 s and 1 MiB; the client normally closes at once.
        char sink[16384];
        for (int nRounds = 0; nRounds < 64; ++nRounds) {
            pollfd p{m_nSocket, POLLIN, 0};
            if (poll(&p, 1, 2000 / 64) <= 0)
                break;
            if (recv(m_nSocket, sink, sizeof sink, MSG_DONTWAIT) <= 0)
                break;
        }
    }
    Close();
}

void CWEBSocket::SetIOTimeout(long nMs) {
    m_nIOTimeout = nMs;
    if (m_nSocket < 0 || m_nAppliedTimeout == nMs)
        return;
    timeval tv{nMs / 1000, (nMs % 1000) * 1000};
    const bool bOk = setsockopt(m_nSocket, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0 &&
                     setsockopt(m_nSocket, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv) == 0;
    m_nAppliedTimeout = bOk ? nMs : -1;
}

void CWEBSocket::EnableNagle(int bFlag) {
    const int noDelay = bFlag ? 0 : 1;
    setsockopt(m_nSocket, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
}

long CWEBSocket::GetBytesWaiting(long& nCount) {
    int n = 0;
    if (ioctl(m_nSocket, FIONREAD, &n) != 0)
        return 0;
    nCount = n + (m_pReader ? m_pReader->Buffered() : 0) + (m_pTls ? m_pTls->Pending() : 0);
    return 1;
}

int CWEBSocket::Send(const void* pBytes, int nLength) {
    return SendMore(pBytes, nLength, false);
}

int CWEBSocket::SendMore(const void* pBytes, int nLength, bool bMore) {
    if (nLength < 0)
        return -1;
    if (m_pTls)
        return SendSecure(pBytes, nLength, bMore);
    const int flags = MSG_NOSIGNAL | (bMore ? MSG_MORE : 0);
    ssize_t n;
    // Normally it all fits the socket's buffer at once; waiting for the
    // client to make room is marked as a wait.
    do {
        n = send(m_nSocket, pBytes, static_cast<size_t>(nLength), flags | MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n == nLength || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK))
        return static_cast<int>(n);
    int nDone = n > 0 ? static_cast<int>(n) : 0;
    NoteSent(nDone);
    const CConnectionThreads::CWaitScope waiting;
    while (nDone < nLength) {
        if (!WaitSendable())
            break;
        n = send(m_nSocket, static_cast<const char*>(pBytes) + nDone,
                 static_cast<size_t>(nLength - nDone), flags | MSG_DONTWAIT);
        if (n > 0) {
            nDone += static_cast<int>(n);
            NoteSent(n);
        } else if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            break;
        }
    }
    return nDone > 0 ? nDone : -1;
}

int CWEBSocket::SendLast(const void* pBytes, int nLength) {
    // Held back by MSG_MORE, the tail of the answer is still queued when
    // the shutdown adds its FIN, so both leave in one segment.
    const int n = SendMore(pBytes, nLength, !m_pTls);
    if (m_pTls)
        m_pTls->Shutdown();
    if (m_nSocket >= 0)
        shutdown(m_nSocket, SHUT_WR);
    return n;
}

int CWEBSocket::SendSecure(const void* pBytes, int nLength, bool bMore) {
    const char* pData = static_cast<const char*>(pBytes);
    size_t nSize = static_cast<size_t>(nLength);
    if (bMore && m_strHeld.size() + nSize < kTlsRecord) {
        m_strHeld.append(pData, nSize);
        return nLength;
    }
    // What was held goes out in the same record as these bytes.
    const size_t nHeld = m_strHeld.size();
    if (nHeld) {
        m_strHeld.append(pData, nSize);
        pData = m_strHeld.data();
        nSize = m_strHeld.size();
    }
    size_t nDone = 0;
    std::optional<CConnectionThreads::CWaitScope> waiting;
    while (nDone < nSize) {
        const ssize_t n = m_pTls->Write(pData + nDone, nSize - nDone);
        if (n > 0) {
            nDone += static_cast<size_t>(n);
            NoteSent(n);
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN || m_pTls->Failed())
            break;
        if (!waiting)
            waiting.emplace();
        if (!WaitSendable(m_pTls->WaitEvents()))
            break;
    }
    m_strHeld.clear();
    // The caller's bytes that went out (held ones were counted before).
    const long long nOwn = static_cast<long long>(nDone) - static_cast<long long>(nHeld);
    if (nDone == nSize)
        return nLength;
    return nOwn > 0 ? static_cast<int>(nOwn) : -1;
}

bool CWEBSocket::SendWithin(const void* pBytes, size_t nLength, int nTimeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    const char* pData = static_cast<const char*>(pBytes);
    size_t nDone = 0;
    while (nDone < nLength) {
        const ssize_t n =
            m_pTls ? m_pTls->Write(pData + nDone, nLength - nDone)
                   : send(m_nSocket, pData + nDone, nLength - nDone, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            nDone += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
            return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{m_nSocket, m_pTls ? m_pTls->WaitEvents() : static_cast<short>(POLLOUT), 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0 || (p.revents & (POLLERR | POLLHUP)))
            return false;
    }
    return true;
}

ssize_t CWEBSocket::ReceiveNow(void* pBuffer, size_t nLength) {
    if (m_pTls)
        return m_pTls->Read(pBuffer, nLength);
    return recv(m_nSocket, pBuffer, nLength, MSG_DONTWAIT);
}

ssize_t CWEBSocket::SendNow(const void* pBytes, size_t nLength) {
    if (m_pTls)
        return m_pTls->Write(pBytes, nLength);
    return send(m_nSocket, pBytes, nLength, MSG_NOSIGNAL | MSG_DONTWAIT);
}

short CWEBSocket::WaitEvents() const {
    return m_pTls ? m_pTls->WaitEvents() : static_cast<short>(POLLIN);
}

uint64_t CWEBSocket::SecureBytesSent() const {
    return m_pTls ? m_pTls->WireBytesSent() : 0;
}

bool CWEBSocket::NoSecureChannel() const {
    return m_pTls && (m_pTls->Failed() || !m_pTls->Established());
}

void CWEBSocket::NoteSent(long long nBytes) {
    if (!m_bRateStarted) {
        m_bRateStarted = true;
        m_nRateStart = m_pServer ? m_pServer->Clock().GetTickCount() : 0;
    }
    m_nRateBytes += nBytes;
}

bool CWEBSocket::WaitSendable(short nEvents) {
    NoteSent(0);
    const uint32_t nMinBytes = m_pServer ? m_pServer->GetMinSendBytes() : 0;
    const uint32_t nWindowMs = m_pServer ? m_pServer->GetMinSendWindow() : 0;
    const bool bRate = m_pServer && nMinBytes > 0 && nWindowMs > 0;
    // Without a rate the I/O time-out bounds a wait without progress; with
    // one, the window is looked at once a second.
    const long nSliceMs = bRate ? 1000 : std::max(1L, m_nIOTimeout);
    for (;;) {
        pollfd p{m_nSocket, nEvents, 0};
        const int r = poll(&p, 1, static_cast<int>(nSliceMs));
        if (r < 0 && errno == EINTR)
            continue;
        if (r > 0)
            return true; // room, or an error the next send reports
        if (!bRate)
            return false;
        const uint32_t now = m_pServer->Clock().GetTickCount();
        if (now - m_nRateStart >= nWindowMs) {
            if (m_nRateBytes < nMinBytes) {
                Trace("CWEBSocket: answer cut, the client takes it too slowly.\n", 2);
                return false;
            }
            m_nRateStart = now;
            m_nRateBytes = 0;
        }
    }
}

int CWEBSocket::SendString(const std::string& str) {
    return Send(str.data(), static_cast<int>(str.size()));
}

int CWEBSocket::SendHTMLString(const std::string& str) {
    std::string line = str;
    line += '\n';
    return Send(line.data(), static_cast<int>(line.size()));
}

int CWEBSocket::SendHTMLString(int nStringId) {
    return SendHTMLString(LoadNetlumeString(nStringId));
}

void CWEBSocket::PrependReceived(std::string strBytes) {
    if (strBytes.empty())
        return;
    Reader().Preload(std::move(strBytes));
}

CLineReader& CWEBSocket::Reader() {
    if (!m_pReader) {
        m_pSource = std::make_shared<CSocketSource>(m_nSocket, m_pTls.get());
        m_pReader = std::make_shared<CLineReader>(*m_pSource, static_cast<int>(m_nIOTimeout));
    }
    return *m_pReader;
}

int CWEBSocket::Receive(void* pBuffer, int nLength) {
    if (m_pTls)
        return nLength < 1 ? 0 : Reader().Read(static_cast<char*>(pBuffer), nLength);
    if (m_pReader && m_pReader->Buffered() > 0)
        return m_pReader->Read(static_cast<char*>(pBuffer),
                               std::min(nLength, m_pReader->Buffered()));
    ssize_t n;
    do {
        n = recv(m_nSocket, pBuffer, static_cast<size_t>(nLength < 0 ? 0 : nLength), 0);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

int CWEBSocket::ReadFromSocket(char* pBuffer, int nCount) {
    if (nCount < 1)
        return 0;
    return Reader().Read(pBuffer, nCount);
}

int CWEBSocket::GetLine(char* pBuffer, int nLength) {
    return Reader().GetLine(pBuffer, nLength);
}

int CWEBSocket::SendFile(const std::string& strPath) {
    const int fd = open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return 0;
    struct stat st {};
    int result = 0;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        result = SendFileDescriptor(fd, st.st_size);
    close(fd);
    return result;
}

int CWEBSocket::SendFileDescriptor(int fd, long long nSize) {
    // A body beyond what the socket buffers takes as long as the client
    // needs to read it, as long as it keeps the minimum rate: it goes out
    // without blocking, each wait for room bounded.
    if (m_pTls)
        return SendFileSecure(fd, nSize);
    std::optional<CConnectionThreads::CWaitScope> waiting;
    const bool bLong = nSize > kQuickBody;
    int nFlags = 0;
    if (bLong) {
        waiting.emplace();
        nFlags = fcntl(m_nSocket, F_GETFL);
        fcntl(m_nSocket, F_SETFL, nFlags | O_NONBLOCK);
    }
    off_t offset = 0;
    int result = 1;
    while (offset < nSize) {
        const ssize_t n = sendfile(m_nSocket, fd, &offset, static_cast<size_t>(nSize - offset));
        if (n > 0) {
            NoteSent(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && bLong && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitSendable())
                continue;
            break;
        }
        // The file shorter than its length said, or a read error of the file,
        // is a failure; one of the connection is not (the file itself was
        // fine, the client went away).
        result = n == 0 || errno == EIO ? 0 : 1;
        break;
    }
    if (bLong)
        fcntl(m_nSocket, F_SETFL, nFlags);
    return result;
}

int CWEBSocket::SendFileSecure(int fd, long long nSize) {
    off_t offset = 0;
    if (m_pTls->KernelSends()) {
        // The kernel encrypts: the file goes out from the page cache as over
        // plain HTTP, after the header held back.
        if (!m_strHeld.empty() && SendSecure("", 0, false) < 0)
            return 1;
        while (offset < nSize) {
            const ssize_t n = m_pTls->SendFile(fd, offset, static_cast<size_t>(nSize - offset));
            if (n > 0) {
                offset += n;
                NoteSent(n);
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN) {
                const CConnectionThreads::CWaitScope waiting;
                if (WaitSendable(m_pTls->WaitEvents()))
                    continue;
            }
            return n == 0 ? 0 : 1;
        }
        return 1;
    }
    std::string buffer;
    while (offset < nSize) {
        const size_t nWant = static_cast<size_t>(std::min<long long>(kTlsRecord, nSize - offset));
        buffer.resize(nWant);
        const ssize_t n = pread(fd, buffer.data(), nWant, offset);
        if (n < 0 && errno == EINTR)
            continue;
        // Shorter than its length said, or a read error: the file failed.
        if (n <= 0)
            return 0;
        offset += n;
        if (SendSecure(buffer.data(), static_cast<int>(n), offset < nSize) != n)
            return 1; // the client went away; the file itself was fine
    }
    if (!m_strHeld.empty())
        SendSecure("", 0, false);
    return 1;
}

void CWEBSocket::SetPeer(const sockaddr_storage& peer, socklen_t nLength) {
    m_peer = peer;
    m_nPeerLength = nLength;
    m_strClientIP = PeerAddressText(peer);
}

std::string CWEBSocket::ClientDNS() {
    // The address kept from the accept: by the time of the access log the
    // answer has been sent and the connection shut, and a connection both
    // sides have ended no longer has a peer to ask for.
    sockaddr_storage addr = m_peer;
    socklen_t len = m_nPeerLength;
    if (len == 0) {
        len = sizeof addr;
        if (getpeername(m_nSocket, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            m_strClientDNS = "UNKNOWN_HOST";
            return m_strClientDNS;
        }
    }
    char host[NI_MAXHOST];
    const CConnectionThreads::CWaitScope waiting;
    if (getnameinfo(reinterpret_cast<sockaddr*>(&addr), len, host, sizeof host, nullptr, 0,
                    NI_NAMEREQD) == 0) {
        m_strClientDNS = host;
        for (char& c : m_strClientDNS)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
        m_strClientDNS = m_strClientIP;
    }
    return m_strClientDNS;
}

void CWEBSocket::IncrementConvCount() {
    if (m_pServer)
        m_pServer->IncrementCount();
}

void CWEBSocket::DecrementConvCount() {
    if (m_pServer)
        m_pServer->DecrementCount();
}
