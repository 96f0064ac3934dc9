// SPDX-License-Identifier: GPL-3.0-or-later
#include "PasswordProtector.h"

#include "AtomicFile.h"
#include "FileIo.h"
#include "OwnedTemp.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

bool SodiumReady() {
    // The static runs sodium_init once, even with several threads. It returns 1 when the library
    // was already initialised, hence the test for not negative.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

CPasswordProtector::CPasswordProtector(std::string keyDir) : m_strKeyDir(std::move(keyDir)) {}

bool CPasswordProtector::IsProtected(const std::string& stored) {
    // Searching backwards from position 0 can match only at the very start, so this is a prefix
    // test that does not scan the rest.
    return stored.rfind(kPrefix, 0) == 0;
}

std::string CPasswordProtector::KeyPath() const {
    if (m_strKeyDir.empty() || m_strKeyDir.back() == '/')
        return m_strKeyDir + kKeyFileName;
    return m_strKeyDir + "/" + kKeyFileName;
}

// Fills key, which must have room for crypto_secretbox_KEYBYTES, from the key file. If the file is
// missing and create is set, it makes one and then calls itself to read it back. Each failure
// leaves its reason in m_strLastError.
bool CPasswordProtector::LoadKey(bool create, unsigned char* key) {
    if (!SodiumReady()) {
        m_strLastError = "The password protection library failed to start";
        return false;
    }
    std::string path = KeyPath();
    // Only a plain file is a key: a link is not followed, and a FIFO or a
    // device must not block the open (start-up reads the key).
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd >= 0) {
        struct stat st {};
        bool plain = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
        // The size must match exactly; a shorter or longer file is reported as damaged rather than
        // padded or cut.
        bool ok = plain && st.st_size == static_cast<off_t>(crypto_secretbox_KEYBYTES) &&
                  ReadExactly(fd, key, crypto_secretbox_KEYBYTES);
        // The key is as secret as the passwords: nobody else may read it.
        if (ok && (st.st_mode & 077) != 0)
            ::fchmod(fd, 0600);
        ::close(fd);
        if (!ok)
            m_strLastError = "The key file " + path + (plain ? " is damaged" : " is not a file");
        return ok;
    }
    // With O_NOFOLLOW, open reports a link at the final name as ELOOP, which gets its own message
    // here.
    if (errno == ELOOP) {
        m_strLastError = "The key file " + path + " is a symbolic link";
        return false;
    }
    // Only a missing file leads to a new key. One that exists but cannot be opened is left alone,
    // because values already sealed need it.
    if (errno != ENOENT || !create) {
        m_strLastError = "Cannot read the key file " + path + ": " + std::strerror(errno);
        return false;
    }
    int dirErr = MakeDirectories(m_strKeyDir, 0700);
    if (dirErr != 0) {
        m_strLastError = "Cannot create " + m_strKeyDir + ": " + std::strerror(dirErr);
        return false;
    }
    // Write the new key under a temporary name and link it into place, so a
    // concurrent first use ends with one key that both sides read back.
    std::string tmp = path + OwnedTempTag() + "XXXXXX";
    fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        m_strLastError = "Cannot create the key file " + path + ": " + std::strerror(errno);
        return false;
    }
    unsigned char fresh[crypto_secretbox_KEYBYTES];
    crypto_secretbox_keygen(fresh);
    bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, fresh, sizeof fresh) && ::fsync(fd) == 0;
    int err = errno;
    ::close(fd);
    sodium_memzero(fresh, sizeof fresh);
    // Unlike rename, link never replaces an existing file. EEXIST means another process put its
    // key there first, so this one is dropped with the temporary file and counts as success.
    if (ok && ::link(tmp.c_str(), path.c_str()) != 0 && errno != EEXIST) {
        ok = false;
        err = errno;
    }
    ::unlink(tmp.c_str());
    if (!ok) {
        m_strLastError = "Cannot create the key file " + path + ": " + std::strerror(err);
        return false;
    }
    // Reads the file instead of using the fresh bytes, since the key in place may be the other
    // process's. Passing false keeps this to a single nested call.
    return LoadKey(false, key);
}

int CPasswordProtector::Protect(const std::string& plain, std::string& stored) {
    stored.clear();
    unsigned char key[crypto_secretbox_KEYBYTES];
    if (!LoadKey(true, key))
        return 0;
    // The box holds the nonce, then the authentication tag and the encrypted text. An 8-byte
    // password takes 24 + 16 + 8 = 48 bytes.
    std::vector<unsigned char> box(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES +
                                   plain.size());
    unsigned char* nonce = box.data();
    // A new nonce for each call is required because the key stays the same; it also makes the same
    // password look different each time it is stored.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(box.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), nonce,
                          key);
    sodium_memzero(key, sizeof key);
    const int variant = sodium_base64_VARIANT_ORIGINAL;
    std::string b64(sodium_base64_ENCODED_LEN(box.size(), variant), '\0');
    sodium_bin2base64(b64.data(), b64.size(), box.data(), box.size(), variant);
    // The encoded length counts the terminating zero, which must not reach the stored text: 48
    // bytes need 65 characters, cut here to 64.
    b64.resize(std::strlen(b64.c_str()));
    stored = kPrefix + b64;
    return 1;
}

int CPasswordProtector::Unprotect(const std::string& stored, std::string& plain) {
    plain.clear();
    if (!IsProtected(stored)) {
        plain = stored;
        return 1;
    }
    std::string b64 = stored.substr(std::strlen(kPrefix));
    // Base64 decodes to fewer bytes than its text has, so this is large enough, and the extra byte
    // keeps the buffer from being empty.
    std::vector<unsigned char> box(b64.size() + 1);
    std::size_t len = 0;
    // The text is checked before the key is loaded, so damage is reported as such even when there
    // is no key. An empty password gives exactly nonce plus tag and passes the length test, which
    // also keeps the subtractions below from wrapping.
    if (!SodiumReady() ||
        sodium_base642bin(box.data(), box.size(), b64.data(), b64.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        len < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) {
        m_strLastError = "The stored FTP password is damaged";
        return 0;
    }
    unsigned char key[crypto_secretbox_KEYBYTES];
    // Never creates a key here: a new one could not open a value sealed earlier.
    if (!LoadKey(false, key))
        return 0;
    std::size_t cipherLen = len - crypto_secretbox_NONCEBYTES;
    // The extra byte gives an empty password a real buffer too; it is not part of the result.
    std::vector<unsigned char> out(cipherLen - crypto_secretbox_MACBYTES + 1);
    // Opening verifies the tag first, so a changed ciphertext fails here just as a different key
    // does.
    int rc = crypto_secretbox_open_easy(out.data(), box.data() + crypto_secretbox_NONCEBYTES,
                                        cipherLen, box.data(), key);
    sodium_memzero(key, sizeof key);
    if (rc != 0) {
        m_strLastError = "The stored FTP password was sealed with another key";
        return 0;
    }
    plain.assign(reinterpret_cast<const char*>(out.data()), cipherLen - crypto_secretbox_MACBYTES);
    // Wipes the working copy; the password in plain is then the caller's to handle.
    sodium_memzero(out.data(), out.size());
    return 1;
}
