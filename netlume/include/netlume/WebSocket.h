// SPDX-License-Identifier: MIT
// One TCP socket of the server: the listening socket or one accepted
// connection.
#pragma once

#include "netlume/Export.h"
#include "netlume/LineReader.h"

#include <cstdint>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>

class CNetlume;
class CTlsTransport;

class NETLUME_EXPORT CWEBSocket {
public:
    CWEBSocket(int nSocket, CNetlume* pServer);
    CWEBSocket(const CWEBSocket& other);
    CWEBSocket& operator=(const CWEBSocket& other);
    // Does not close the socket.
    ~CWEBSocket();

    // Opens a stream socket bound to the bind address on the port; 1 or 0
    // (errno in LastError; EINVAL for an address that is not one).
    int Create(int nPort);
    int Listen();
    int CreateAcceptThread();
    // Waits for the accept thread after StopServer; true when it has ended.
    bool JoinAcceptThread();
    // Stop request, then the socket is shut down (which wakes accept) and,
    // once the accept thread has ended, closed.
    void StopServer();
    // Address to bind: IPv4 dotted, IPv6 with or without brackets; empty or
    // "*" for every address, IPv6 and IPv4 alike where the system has IPv6.
    void SetBindAddress(const std::string& str) { m_strBindAddress = str; }
    // errno of the last failed Create or Listen step.
    int LastError() const { return m_nLastError; }
    void Close();
    // Closes a connection whose answer is sent. Request bytes still unread
    // would make the close a reset that can destroy the answer in flight, so
    // they are drained first (for a bounded time).
    void CloseAfterAnswer();
    // The same, asking the system for unread bytes only when bMoreMayCome
    // (the request was not known to have ended with its header).
    void CloseAfterAnswer(bool bMoreMayCome);
    void Cleanup() {}
    void SetSynchronousMode() {}

    void SetIOTimeout(long nMs);
    // An accepted socket starts with the listening socket's time-outs; noting
    // them saves setting them again.
    void NoteInheritedIOTimeout(long nMs) { m_nAppliedTimeout = nMs; }
    long AppliedIOTimeout() const { return m_nAppliedTimeout; }
    void EnableNagle(int bFlag);
    long GetBytesWaiting(long& nCount);

    int Send(const void* pBytes, int nLength);
    int SendToSocket(const void* pBytes, int nLength) { return Send(pBytes, nLength); }
    // Send that tells the kernel more data follows at once when bMore is set.
    int SendMore(const void* pBytes, int nLength, bool bMore);
    // Sends the last bytes of the connection's answer and ends the sending
    // side with them: the end of the stream goes out in the same segment as
    // the last bytes instead of one of its own. Nothing may be sent after.
    int SendLast(const void* pBytes, int nLength);
    int SendString(const std::string& str);
    int SendHTMLString(const std::string& str);
    int SendHTMLString(int nStringId);
    int Receive(void* pBuffer, int nLength);
    int ReadFromSocket(char* pBuffer, int nCount);
    int GetLine(char* pBuffer, int nLength);
    // The file's bytes as they are; 1 when all were read, 0 otherwise.
    int SendFile(const std::string& strPath);
    // The same for an open descriptor of nSize bytes (sent with sendfile).
    int SendFileDescriptor(int fd, long long nSize);

    void SetClientIP(const std::string& str) { m_strClientIP = str; }
    // The client's address as accept gave it: its text becomes ClientIP, and
    // ClientDNS looks it up even after the connection has been shut.
    void SetPeer(const sockaddr_storage& peer, socklen_t nLength);
    std::string ClientIP() const { return m_strClientIP; }
    // The client's host name, or its address when it has none.
    std::string ClientDNS();

    void Trace(const std::string& strText, int nLevel) const;
    void Trace(const char* pText, int nLevel) const;

    CNetlume* GetNetlumePtr() const { return m_pServer; }
    void SetNetlumePtr(CNetlume* p) { m_pServer = p; }
    unsigned int GetSocket() const { return static_cast<unsigned int>(m_nSocket); }
    void SetThreadPtr(std::thread* p) { m_pConnThread = p; }
    std::thread* GetThreadPtr() const { return m_pConnThread; }
    void SetThreadHandle(void* h) { m_hThread = h; }
    void AutoDelete(int) {}
    void IncrementConvCount();
    void DecrementConvCount();

    // HTTPS: from here on the connection reads and writes through TLS
    // (the handshake runs with the first reads).
    void SetTransport(std::shared_ptr<CTlsTransport> pTls) { m_pTls = std::move(pTls); }
    bool IsSecure() const { return m_pTls != nullptr; }
    // True when its TLS handshake has not completed (or failed): there is no
    // request to answer.
    bool NoSecureChannel() const;
    // What has arrived, without waiting (as recv with MSG_DONTWAIT): bytes,
    // 0 at the end, -1 with errno (EAGAIN: wait for WaitEvents()).
    ssize_t ReceiveNow(void* pBuffer, size_t nLength);
    // What the connection takes now, without waiting (as send with
    // MSG_DONTWAIT): bytes, or -1 with errno (EAGAIN: over TLS wait for
    // WaitEvents(), else for POLLOUT).
    ssize_t SendNow(const void* pBytes, size_t nLength);
    // The poll events the last EAGAIN of ReceiveNow (or, over TLS, of
    // SendNow) waits for.
    short WaitEvents() const;
    // Over TLS: the bytes handed to the socket so far, records and all (what
    // the socket's send queue counts); 0 for a plain connection.
    uint64_t SecureBytesSent() const;
    // Sends all bytes within nTimeoutMs; false when the client went away or
    // did not take them in time.
    bool SendWithin(const void* pBytes, size_t nLength, int nTimeoutMs);

    // The buffered reader over this connection (created on first use).
    CLineReader& Reader();
    // Bytes already received from the connection by someone else (while its
    // header was gathered): the reader hands them out first.
    void PrependReceived(std::string strBytes);
    // When the connection was accepted (server clock ticks): the header
    // deadline runs from here.
    void SetAcceptTick(uint32_t nTick) {
        m_nAcceptTick = nTick;
        m_bAcceptTick = true;
    }
    bool HasAcceptTick() const { return m_bAcceptTick; }
    uint32_t AcceptTick() const { return m_nAcceptTick; }

private:
    class CSocketSource;
    // Waits until the connection takes more of the answer; false when the
    // answer is to be cut: the client has taken less than the server's
    // minimum send rate, or nothing within the I/O time-out.
    bool WaitSendable(short nEvents = POLLOUT);
    int SendSecure(const void* pBytes, int nLength, bool bMore);
    int SendFileSecure(int fd, long long nSize);
    void NoteSent(long long nBytes);

    CNetlume* m_pServer = nullptr;
    std::thread* m_pAcceptThread = nullptr;
    int m_nSocket = -1;
    void* m_hThread = nullptr;
    std::thread* m_pConnThread = nullptr;
    long m_nIOTimeout = 60000;
    long m_nAppliedTimeout = -1;
    std::string m_strClientIP;
    sockaddr_storage m_peer{};
    socklen_t m_nPeerLength = 0;
    std::string m_strClientDNS;
    std::string m_strBindAddress;
    int m_nLastError = 0;
    std::shared_ptr<CSocketSource> m_pSource;
    std::shared_ptr<CLineReader> m_pReader;
    std::shared_ptr<CTlsTransport> m_pTls;
    // TLS: the start of an answer held back to go out in one record with
    // what follows (as MSG_MORE does for plain sends).
    std::string m_strHeld;
    uint32_t m_nAcceptTick = 0;
    bool m_bAcceptTick = false;
    // The current window of the send rate: its start and the bytes sent.
    uint32_t m_nRateStart = 0;
    long long m_nRateBytes = 0;
    bool m_bRateStarted = false;
};
