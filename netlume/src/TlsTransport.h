// SPDX-License-Identifier: MIT
// HTTPS: a certificate with its key (CTlsContext) and the TLS side of one
// connection (CTlsTransport). A connection that has a transport reads and
// writes through it; one without reads and writes its socket directly.
// Built without OpenSSL, no context can be made and the server speaks
// plain HTTP only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <sys/types.h>

class CTlsContext {
public:
    // The certificate chain and its private key (PEM files, ECDSA or RSA),
    // for TLS 1.2 and 1.3; nullptr with one line naming the file when they
    // cannot be used.
    static std::shared_ptr<CTlsContext> Load(const std::string& strCertFile,
                                             const std::string& strKeyFile, std::string& strError);
    // Whether this build can speak TLS at all.
    static bool Available();
    ~CTlsContext();
    CTlsContext(const CTlsContext&) = delete;
    CTlsContext& operator=(const CTlsContext&) = delete;
    void* Handle() const { return m_pCtx; }

private:
    explicit CTlsContext(void* pCtx) : m_pCtx(pCtx) {}
    void* m_pCtx;
};

class CTlsTransport {
public:
    // The server side of a TLS connection on the socket (made non-blocking
    // here); the handshake runs with the first reads.
    CTlsTransport(std::shared_ptr<CTlsContext> pContext, int fd);
    ~CTlsTransport();
    CTlsTransport(const CTlsTransport&) = delete;
    CTlsTransport& operator=(const CTlsTransport&) = delete;

    // Like recv and send with MSG_DONTWAIT: bytes moved, 0 at the end of the
    // stream (Read), or -1 with errno (EAGAIN: wait for WaitEvents()).
    ssize_t Read(void* pBuffer, size_t nLength);
    ssize_t Write(const void* pBytes, size_t nLength);
    // File bytes straight from the kernel when it encrypts (kTLS); -1 with
    // ENOTSUP when it does not.
    ssize_t SendFile(int fd, off_t nOffset, size_t nLength);
    // Whether the kernel encrypts what is sent (then SendFile works).
    bool KernelSends() const;
    // Bytes handed to the socket so far, records and all.
    uint64_t WireBytesSent() const;
    // poll events the last EAGAIN waits for (POLLIN or POLLOUT).
    short WaitEvents() const { return m_nWait; }
    // Decrypted bytes held that the socket no longer shows.
    int Pending() const;
    bool Established() const;
    // Set once the peer has broken the protocol or the connection failed.
    bool Failed() const { return m_bFailed; }
    // Sends the close notice (once); the socket itself stays open.
    void Shutdown();

private:
    ssize_t Result(int nReturn, bool bReading);

    void* m_pSsl = nullptr;
    std::shared_ptr<CTlsContext> m_pContext;
    short m_nWait = 0;
    bool m_bFailed = false;
    bool m_bShut = false;
};
