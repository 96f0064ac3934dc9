// SPDX-License-Identifier: MIT
#include "TlsTransport.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>

#if NETLUME_TLS
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace {
// Puts OpenSSL behind two classes: a context made once from a certificate and key, and a transport
// for each connection that shares it. Load checks the files step by step and reports the first
// problem as text. Read and Write pass their outcome through Result, which turns OpenSSL's answers
// into socket-style returns with errno and remembers which poll event to wait for. A fatal error
// sets m_bFailed, after which reads, writes and file sends are refused. Without NETLUME_TLS, the
// same methods exist as stubs that report TLS as unavailable.
SSL_CTX* Ctx(void* p) {
    return static_cast<SSL_CTX*>(p);
}
SSL* Ssl(void* p) {
    return static_cast<SSL*>(p);
}

// A server key has no pass phrase: nobody is there to type it, so an
// encrypted key is refused instead of asked for on the terminal.
int NoPassphrase(char*, int, int, void*) {
    // A negative length tells OpenSSL that no pass phrase was obtained, so decoding the key fails.
    return -1;
}

// Empty when the file can be opened, else why not.
std::string UnreadableReason(const std::string& strPath) {
    // Opening the file is only a test: it supplies the system's reason, such as a missing file or
    // a denied permission, before OpenSSL parses anything.
    std::FILE* f = std::fopen(strPath.c_str(), "rb");
    if (!f)
        return std::strerror(errno);
    std::fclose(f);
    return "";
}

// Takes the newest error of this thread and then empties the queue, so that nothing old affects a
// later SSL_get_error. The text is empty when no error was queued.
std::string OpenSslReason() {
    const unsigned long e = ERR_peek_last_error();
    char text[256] = "";
    if (e)
        ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return text;
}

// Reads the key itself, so that a file that holds none is told apart from a
// key that belongs to another certificate.
EVP_PKEY* ReadKey(const std::string& strKeyFile) {
    // The caller owns the returned key and must free it. A file that cannot be opened, one without
    // a key and one with an encrypted key all give nullptr.
    BIO* bio = BIO_new_file(strKeyFile.c_str(), "rb");
    if (!bio)
        return nullptr;
    EVP_PKEY* pKey = PEM_read_bio_PrivateKey(bio, nullptr, NoPassphrase, nullptr);
    BIO_free(bio);
    return pKey;
}
} // namespace

bool CTlsContext::Available() {
    return true;
}

std::shared_ptr<CTlsContext> CTlsContext::Load(const std::string& strCertFile,
                                               const std::string& strKeyFile,
                                               std::string& strError) {
    ERR_clear_error();
    if (strCertFile.empty()) {
        strError = "no certificate file is set";
        return nullptr;
    }
    if (strKeyFile.empty()) {
        strError = "no key file is set";
        return nullptr;
    }
    if (const std::string why = UnreadableReason(strCertFile); !why.empty()) {
        strError = "the certificate file " + strCertFile + " cannot be read: " + why;
        return nullptr;
    }
    if (const std::string why = UnreadableReason(strKeyFile); !why.empty()) {
        strError = "the key file " + strKeyFile + " cannot be read: " + why;
        return nullptr;
    }
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) {
        strError = "TLS cannot be set up: " + OpenSslReason();
        return nullptr;
    }
    // From here the shared_ptr owns ctx, so the early returns below free it through the
    // destructor. Plain new is used because the constructor is private and std::make_shared could
    // not reach it.
    std::shared_ptr<CTlsContext> pContext(new CTlsContext(ctx));
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_max_proto_version(ctx, TLS1_3_VERSION);
    // The kernel encrypts where it can (file bodies then go out with
    // sendfile); a client that ends without its close notice has still
    // ended its stream.
    SSL_CTX_set_options(ctx, SSL_OP_ENABLE_KTLS | SSL_OP_IGNORE_UNEXPECTED_EOF |
                                 SSL_OP_NO_RENEGOTIATION | SSL_OP_CIPHER_SERVER_PREFERENCE);
    // Partial writes let SSL_write return after some records instead of insisting on the whole
    // buffer. The moving buffer mode allows a retry from another address, as long as the bytes are
    // the same.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    static const unsigned char kSessionContext[] = "netlume";
    // The size minus 1 leaves out the closing zero, so the context is the 7 letters alone.
    SSL_CTX_set_session_id_context(ctx, kSessionContext, sizeof kSessionContext - 1);
    SSL_CTX_set_default_passwd_cb(ctx, NoPassphrase);
    if (SSL_CTX_use_certificate_chain_file(ctx, strCertFile.c_str()) != 1) {
        ERR_clear_error();
        strError = "the certificate file " + strCertFile + " holds no PEM certificate";
        return nullptr;
    }
    EVP_PKEY* pKey = ReadKey(strKeyFile);
    if (!pKey) {
        ERR_clear_error();
        strError =
            "the key file " + strKeyFile + " holds no PEM private key (or one with a pass phrase)";
        return nullptr;
    }
    // OpenSSL takes its own reference to the key, so this one is freed whether or not the call
    // succeeds. The certificate has to be loaded first, as the key is checked against it.
    const bool bUsed = SSL_CTX_use_PrivateKey(ctx, pKey) == 1;
    EVP_PKEY_free(pKey);
    if (!bUsed || SSL_CTX_check_private_key(ctx) != 1) {
        ERR_clear_error();
        strError =
            "the key file " + strKeyFile + " does not match the certificate file " + strCertFile;
        return nullptr;
    }
    return pContext;
}

CTlsContext::~CTlsContext() {
    SSL_CTX_free(Ctx(m_pCtx));
}

// If the setup fails, m_pSsl stays null and m_bFailed is set, so Read and Write refuse at once and
// the query methods, which test the pointer, return 0 or false.
CTlsTransport::CTlsTransport(std::shared_ptr<CTlsContext> pContext, int fd)
    : m_pContext(std::move(pContext)) {
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    SSL* ssl = SSL_new(Ctx(m_pContext->Handle()));
    if (!ssl || SSL_set_fd(ssl, fd) != 1) {
        SSL_free(ssl);
        m_bFailed = true;
        return;
    }
    SSL_set_accept_state(ssl);
    m_pSsl = ssl;
}

// SSL_free accepts null, as after a failed setup. It does not close the socket, because SSL_set_fd
// leaves ownership of it with the caller.
CTlsTransport::~CTlsTransport() {
    SSL_free(Ssl(m_pSsl));
}

// Must directly follow the SSL call on the same thread, since SSL_get_error also looks at the
// error queue and errno. The wait event follows what TLS needs, not the caller's direction: a Read
// during the handshake may have to wait for POLLOUT.
ssize_t CTlsTransport::Result(int nReturn, bool bReading) {
    if (nReturn > 0)
        return nReturn;
    const int nError = SSL_get_error(Ssl(m_pSsl), nReturn);
    switch (nError) {
    case SSL_ERROR_WANT_READ:
        m_nWait = POLLIN;
        errno = EAGAIN;
        return -1;
    case SSL_ERROR_WANT_WRITE:
        m_nWait = POLLOUT;
        errno = EAGAIN;
        return -1;
    // The peer has sent its close notice. For a reader that is the normal end of the stream; for a
    // writer it falls through to the failure below.
    case SSL_ERROR_ZERO_RETURN:
        if (bReading)
            return 0;
        break;
    // With errno still 0, the socket ended without a system error, which a reader sees as the end.
    // This works only because Read sets errno to 0 before calling SSL_read.
    case SSL_ERROR_SYSCALL:
        if (bReading && errno == 0)
            return 0;
        break;
    default:
        break;
    }
    // After a fatal error OpenSSL allows no more reading or writing on this connection, and
    // m_bFailed enforces that. errno is set last so that the cleanup cannot overwrite it.
    ERR_clear_error();
    m_bFailed = true;
    errno = ECONNRESET;
    return -1;
}

ssize_t CTlsTransport::Read(void* pBuffer, size_t nLength) {
    if (m_bFailed) {
        errno = ECONNRESET;
        return -1;
    }
    // Answered before OpenSSL is called, because Result would take a return of 0 for an end or an
    // error.
    if (nLength == 0)
        return 0;
    // A leftover error from another connection on this thread would make SSL_get_error report a
    // failure that is not ours.
    ERR_clear_error();
    errno = 0;
    // SSL_read takes an int, so a request is capped at 1 << 30 (1073741824) bytes and the caller
    // simply gets a shorter count.
    const int n =
        SSL_read(Ssl(m_pSsl), pBuffer, static_cast<int>(std::min<size_t>(nLength, 1 << 30)));
    return Result(n, true);
}

// Once the close notice is out, no more data may follow, hence the m_bShut test. After EAGAIN the
// caller must offer the same bytes again, because OpenSSL may already have encrypted them into a
// pending record.
ssize_t CTlsTransport::Write(const void* pBytes, size_t nLength) {
    if (m_bFailed || m_bShut) {
        errno = EPIPE;
        return -1;
    }
    if (nLength == 0)
        return 0;
    ERR_clear_error();
    errno = 0;
    const int n =
        SSL_write(Ssl(m_pSsl), pBytes, static_cast<int>(std::min<size_t>(nLength, 1 << 30)));
    return Result(n, false);
}

ssize_t CTlsTransport::SendFile(int fd, off_t nOffset, size_t nLength) {
    SSL* ssl = Ssl(m_pSsl);
    // Kernel encryption can start only once the handshake has produced keys, so an earlier call
    // gets ENOTSUP as well.
    if (m_bFailed || !KernelSends()) {
        errno = ENOTSUP;
        return -1;
    }
    ERR_clear_error();
    errno = 0;
    const ossl_ssize_t n = SSL_sendfile(ssl, fd, nOffset, nLength, 0);
    if (n >= 0)
        return n;
    if (errno == EAGAIN || errno == EWOULDBLOCK) {
        m_nWait = POLLOUT;
        return -1;
    }
    ERR_clear_error();
    return -1;
}

bool CTlsTransport::KernelSends() const {
    return m_pSsl && BIO_get_ktls_send(SSL_get_wbio(Ssl(m_pSsl)));
}

uint64_t CTlsTransport::WireBytesSent() const {
    return m_pSsl ? BIO_number_written(SSL_get_wbio(Ssl(m_pSsl))) : 0;
}

int CTlsTransport::Pending() const {
    return m_pSsl ? SSL_pending(Ssl(m_pSsl)) : 0;
}

bool CTlsTransport::Established() const {
    return m_pSsl && SSL_is_init_finished(Ssl(m_pSsl));
}

// Does nothing before the handshake is complete or after a failure, when OpenSSL does not permit
// SSL_shutdown. It is called once and its result is ignored, so there is no wait for the peer's
// own close notice.
void CTlsTransport::Shutdown() {
    if (m_bShut || m_bFailed || !Established())
        return;
    m_bShut = true;
    ERR_clear_error();
    SSL_shutdown(Ssl(m_pSsl));
    ERR_clear_error();
}

#else // without OpenSSL

bool CTlsContext::Available() {
    return false;
}

std::shared_ptr<CTlsContext> CTlsContext::Load(const std::string&, const std::string&,
                                               std::string& strError) {
    strError = "this build of the server has no TLS (built without OpenSSL)";
    return nullptr;
}

CTlsContext::~CTlsContext() = default;

// A transport of this build starts out failed, and its Read and Write give the same errno values
// as a failed one in the OpenSSL build.
CTlsTransport::CTlsTransport(std::shared_ptr<CTlsContext> pContext, int)
    : m_pContext(std::move(pContext)), m_bFailed(true) {}
CTlsTransport::~CTlsTransport() = default;
ssize_t CTlsTransport::Read(void*, size_t) {
    errno = ECONNRESET;
    return -1;
}
ssize_t CTlsTransport::Write(const void*, size_t) {
    errno = EPIPE;
    return -1;
}
ssize_t CTlsTransport::SendFile(int, off_t, size_t) {
    errno = ENOTSUP;
    return -1;
}
bool CTlsTransport::KernelSends() const {
    return false;
}
uint64_t CTlsTransport::WireBytesSent() const {
    return 0;
}
int CTlsTransport::Pending() const {
    return 0;
}
bool CTlsTransport::Established() const {
    return false;
}
void CTlsTransport::Shutdown() {}

#endif
