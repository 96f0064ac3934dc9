// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the FTP password out of the profile in the clear: values are sealed
// with a random per-user key (a 0600 file created on first use) and stored as
// "enc1:" + base64(nonce + ciphertext). Anything else is a plain password.
#pragma once

#include <string>

class CPasswordProtector {
public:
    static constexpr const char* kPrefix = "enc1:";
    static constexpr const char* kKeyFileName = "secret.key";

    // keyDir: the directory of the key file, created (0700) when needed.
    explicit CPasswordProtector(std::string keyDir);

    static bool IsProtected(const std::string& stored);

    // Stored form to password. A plain value is returned as it is. Returns 0
    // when a protected value cannot be opened (no key, another key, damage).
    int Unprotect(const std::string& stored, std::string& plain);
    // Password to stored form, creating the key on first use. Returns 0 when
    // the key cannot be read or created; stored is then left empty.
    int Protect(const std::string& plain, std::string& stored);

    std::string KeyPath() const;
    const std::string& LastError() const { return m_strLastError; }

private:
    // Loads the key, creating it when create is set and it does not exist.
    bool LoadKey(bool create, unsigned char* key);

    std::string m_strKeyDir;
    std::string m_strLastError;
};
