// SPDX-License-Identifier: MIT
// The OpenSSL entry points of the TLS transport, bound at run time:
// libnetlume does not link OpenSSL, so a program that embeds the server and
// never serves HTTPS (a one-shot capture) does not map and relocate
// libssl and libcrypto at every start. The first call opens libssl.so.3
// (which brings libcrypto.so.3); when it is missing or lacks an entry point,
// every call fails as OpenSSL's own calls fail, and the error queue holds one
// error whose text names the cause. These definitions are hidden: they
// stand in for OpenSSL only within the library.
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <string>

namespace {

constexpr const char* kSoname = "libssl.so.3";
// The one error of an OpenSSL that could not be bound.
constexpr unsigned long kNotBound = 1;

struct SOpenSsl {
    decltype(&::ERR_peek_last_error) ERR_peek_last_error = nullptr;
    decltype(&::ERR_error_string_n) ERR_error_string_n = nullptr;
    decltype(&::ERR_clear_error) ERR_clear_error = nullptr;
    decltype(&::BIO_new_file) BIO_new_file = nullptr;
    decltype(&::BIO_free) BIO_free = nullptr;
    decltype(&::BIO_ctrl) BIO_ctrl = nullptr;
    decltype(&::BIO_number_written) BIO_number_written = nullptr;
    decltype(&::PEM_read_bio_PrivateKey) PEM_read_bio_PrivateKey = nullptr;
    decltype(&::EVP_PKEY_free) EVP_PKEY_free = nullptr;
    decltype(&::TLS_server_method) TLS_server_method = nullptr;
    decltype(&::SSL_CTX_new) SSL_CTX_new = nullptr;
    decltype(&::SSL_CTX_free) SSL_CTX_free = nullptr;
    decltype(&::SSL_CTX_ctrl) SSL_CTX_ctrl = nullptr;
    decltype(&::SSL_CTX_set_options) SSL_CTX_set_options = nullptr;
    decltype(&::SSL_CTX_set_session_id_context) SSL_CTX_set_session_id_context = nullptr;
    decltype(&::SSL_CTX_set_default_passwd_cb) SSL_CTX_set_default_passwd_cb = nullptr;
    decltype(&::SSL_CTX_use_certificate_chain_file) SSL_CTX_use_certificate_chain_file = nullptr;
    decltype(&::SSL_CTX_use_PrivateKey) SSL_CTX_use_PrivateKey = nullptr;
    decltype(&::SSL_CTX_check_private_key) SSL_CTX_check_private_key = nullptr;
    decltype(&::SSL_new) SSL_new = nullptr;
    decltype(&::SSL_free) SSL_free = nullptr;
    decltype(&::SSL_set_fd) SSL_set_fd = nullptr;
    decltype(&::SSL_set_accept_state) SSL_set_accept_state = nullptr;
    decltype(&::SSL_get_error) SSL_get_error = nullptr;
    decltype(&::SSL_read) SSL_read = nullptr;
    decltype(&::SSL_write) SSL_write = nullptr;
    decltype(&::SSL_sendfile) SSL_sendfile = nullptr;
    decltype(&::SSL_get_wbio) SSL_get_wbio = nullptr;
    decltype(&::SSL_pending) SSL_pending = nullptr;
    decltype(&::SSL_is_init_finished) SSL_is_init_finished = nullptr;
    decltype(&::SSL_shutdown) SSL_shutdown = nullptr;

    bool bBound = false;
    std::string strError; // why it is not bound
};

// Fills the slot; a name that is not there is added to missing.
template <typename F>
void Bind(void* pLibrary, F& slot, const char* pszName, std::string& missing) {
    slot = reinterpret_cast<F>(::dlsym(pLibrary, pszName));
    if (!slot)
        missing += std::string(missing.empty() ? "" : ", ") + pszName;
}

const SOpenSsl& OpenSsl() {
    static SOpenSsl api;
    static std::once_flag once;
    std::call_once(once, [] {
        void* pLibrary = ::dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
        if (!pLibrary) {
            const char* pszWhy = ::dlerror();
            api.strError = pszWhy ? pszWhy : std::string(kSoname) + " cannot be opened";
            return;
        }
        std::string missing;
#define NETLUME_BIND(name) Bind(pLibrary, api.name, #name, missing)
        NETLUME_BIND(ERR_peek_last_error);
        NETLUME_BIND(ERR_error_string_n);
        NETLUME_BIND(ERR_clear_error);
        NETLUME_BIND(BIO_new_file);
        NETLUME_BIND(BIO_free);
        NETLUME_BIND(BIO_ctrl);
        NETLUME_BIND(BIO_number_written);
        NETLUME_BIND(PEM_read_bio_PrivateKey);
        NETLUME_BIND(EVP_PKEY_free);
        NETLUME_BIND(TLS_server_method);
        NETLUME_BIND(SSL_CTX_new);
        NETLUME_BIND(SSL_CTX_free);
        NETLUME_BIND(SSL_CTX_ctrl);
        NETLUME_BIND(SSL_CTX_set_options);
        NETLUME_BIND(SSL_CTX_set_session_id_context);
        NETLUME_BIND(SSL_CTX_set_default_passwd_cb);
        NETLUME_BIND(SSL_CTX_use_certificate_chain_file);
        NETLUME_BIND(SSL_CTX_use_PrivateKey);
        NETLUME_BIND(SSL_CTX_check_private_key);
        NETLUME_BIND(SSL_new);
        NETLUME_BIND(SSL_free);
        NETLUME_BIND(SSL_set_fd);
        NETLUME_BIND(SSL_set_accept_state);
        NETLUME_BIND(SSL_get_error);
        NETLUME_BIND(SSL_read);
        NETLUME_BIND(SSL_write);
        NETLUME_BIND(SSL_sendfile);
        NETLUME_BIND(SSL_get_wbio);
        NETLUME_BIND(SSL_pending);
        NETLUME_BIND(SSL_is_init_finished);
        NETLUME_BIND(SSL_shutdown);
#undef NETLUME_BIND
        // All or nothing: a half-bound library would fail in odd places.
        if (missing.empty())
            api.bBound = true;
        else
            api.strError = std::string(kSoname) + " lacks " + missing;
    });
    return api;
}

} // namespace

extern "C" {

unsigned long ERR_peek_last_error() {
    const auto& api = OpenSsl();
    return api.bBound ? api.ERR_peek_last_error() : kNotBound;
}

void ERR_error_string_n(unsigned long e, char* buf, size_t len) {
    const auto& api = OpenSsl();
    if (api.bBound)
        api.ERR_error_string_n(e, buf, len);
    else if (buf && len > 0)
        std::snprintf(buf, len, "%s", api.strError.c_str());
}

void ERR_clear_error() {
    if (const auto& api = OpenSsl(); api.bBound)
        api.ERR_clear_error();
}

BIO* BIO_new_file(const char* filename, const char* mode) {
    const auto& api = OpenSsl();
    return api.bBound ? api.BIO_new_file(filename, mode) : nullptr;
}

int BIO_free(BIO* a) {
    const auto& api = OpenSsl();
    return api.bBound ? api.BIO_free(a) : 0;
}

long BIO_ctrl(BIO* bp, int cmd, long larg, void* parg) {
    const auto& api = OpenSsl();
    return api.bBound ? api.BIO_ctrl(bp, cmd, larg, parg) : 0;
}

uint64_t BIO_number_written(BIO* bio) {
    const auto& api = OpenSsl();
    return api.bBound ? api.BIO_number_written(bio) : 0;
}

EVP_PKEY* PEM_read_bio_PrivateKey(BIO* bp, EVP_PKEY** x, pem_password_cb* cb, void* u) {
    const auto& api = OpenSsl();
    return api.bBound ? api.PEM_read_bio_PrivateKey(bp, x, cb, u) : nullptr;
}

void EVP_PKEY_free(EVP_PKEY* pkey) {
    if (const auto& api = OpenSsl(); api.bBound)
        api.EVP_PKEY_free(pkey);
}

const SSL_METHOD* TLS_server_method() {
    const auto& api = OpenSsl();
    return api.bBound ? api.TLS_server_method() : nullptr;
}

SSL_CTX* SSL_CTX_new(const SSL_METHOD* meth) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_CTX_new(meth) : nullptr;
}

void SSL_CTX_free(SSL_CTX* ctx) {
    if (const auto& api = OpenSsl(); api.bBound)
        api.SSL_CTX_free(ctx);
}

long SSL_CTX_ctrl(SSL_CTX* ctx, int cmd, long larg, void* parg) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_CTX_ctrl(ctx, cmd, larg, parg) : 0;
}

uint64_t SSL_CTX_set_options(SSL_CTX* ctx, uint64_t op) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_CTX_set_options(ctx, op) : 0;
}

int SSL_CTX_set_session_id_context(SSL_CTX* ctx, const unsigned char* sid_ctx,
                                   unsigned int sid_ctx_len) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_CTX_set_session_id_context(ctx, sid_ctx, sid_ctx_len) : 0;
}

void SSL_CTX_set_default_passwd_cb(SSL_CTX* ctx, pem_password_cb* cb) {
    if (const auto& api = OpenSsl(); api.bBound)
        api.SSL_CTX_set_default_passwd_cb(ctx, cb);
}

int SSL_CTX_use_certificate_chain_file(SSL_CTX* ctx, const char* file) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_CTX_use_certificate_chain_file(ctx, file) : 0;
}

int SSL_CTX_use_PrivateKey(SSL_CTX* ctx, EVP_PKEY* pkey) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_CTX_use_PrivateKey(ctx, pkey) : 0;
}

int SSL_CTX_check_private_key(const SSL_CTX* ctx) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_CTX_check_private_key(ctx) : 0;
}

SSL* SSL_new(SSL_CTX* ctx) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_new(ctx) : nullptr;
}

void SSL_free(SSL* ssl) {
    if (const auto& api = OpenSsl(); api.bBound)
        api.SSL_free(ssl);
}

int SSL_set_fd(SSL* s, int fd) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_set_fd(s, fd) : 0;
}

void SSL_set_accept_state(SSL* s) {
    if (const auto& api = OpenSsl(); api.bBound)
        api.SSL_set_accept_state(s);
}

int SSL_get_error(const SSL* s, int ret_code) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_get_error(s, ret_code) : SSL_ERROR_SSL;
}

int SSL_read(SSL* ssl, void* buf, int num) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_read(ssl, buf, num) : -1;
}

int SSL_write(SSL* ssl, const void* buf, int num) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_write(ssl, buf, num) : -1;
}

ossl_ssize_t SSL_sendfile(SSL* s, int fd, off_t offset, size_t size, int flags) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_sendfile(s, fd, offset, size, flags) : -1;
}

BIO* SSL_get_wbio(const SSL* s) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_get_wbio(s) : nullptr;
}

int SSL_pending(const SSL* s) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_pending(s) : 0;
}

int SSL_is_init_finished(const SSL* s) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_is_init_finished(s) : 0;
}

int SSL_shutdown(SSL* s) {
    const auto& api = OpenSsl();
    return api.bBound ? api.SSL_shutdown(s) : -1;
}

} // extern "C"
