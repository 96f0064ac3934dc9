// SPDX-License-Identifier: MIT
#include "UserFile.h"

#include <sodium.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// sodium_init runs once, at the first call, and its result is kept, a failure included. It returns
// 1 when the library was set up already, hence the test for 0 or more.
bool SodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// What an unknown name is checked against, made once.
const std::string& StandInHash() {
    static const std::string hash = [] {
        char out[crypto_pwhash_STRBYTES] = {};
        // The limits are those Add uses, so checking against this hash takes the same work as
        // checking a real user's.
        if (!SodiumReady() ||
            crypto_pwhash_str(out, "stand-in", 8, crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
            return std::string();
        return std::string(out);
    }();
    return hash;
}

// write may take only part of the text, so the loop goes on from what was written. A signal before
// any byte was written just repeats the call.
bool WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

} // namespace

// Case matters, and eRole is left as it was when the word is unknown.
bool CUserFile::ParseRole(const std::string& strText, EUserRole& eRole) {
    if (strText == "viewer")
        eRole = EUserRole::Viewer;
    else if (strText == "admin")
        eRole = EUserRole::Admin;
    else if (strText == "metrics")
        eRole = EUserRole::Metrics;
    else
        return false;
    return true;
}

// The words must match those of ParseRole, since Save writes them and Load reads them back.
const char* CUserFile::RoleName(EUserRole eRole) {
    switch (eRole) {
    case EUserRole::Admin:
        return "admin";
    case EUserRole::Metrics:
        return "metrics";
    case EUserRole::Viewer:
        break;
    }
    return "viewer";
}

bool CUserFile::IsValidName(const std::string& strName) {
    if (strName.empty() || strName.size() > 64)
        return false;
    // A ':' or a line feed would break the NAME:ROLE:HASH line. Bytes from 0x80 up are allowed, so
    // UTF-8 names pass, with the limit of 64 counted in bytes.
    return std::none_of(strName.begin(), strName.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return u <= 0x20 || u == 0x7f || c == ':';
    });
}

bool CUserFile::Load(const std::string& strPath, std::string& strError) {
    // Cleared first, so a failed load leaves no users rather than the earlier ones.
    m_users.clear();
    // O_NOFOLLOW refuses a symbolic link as the last path component. O_NONBLOCK keeps the open
    // from hanging on a FIFO, which the fstat check then turns away.
    const int fd = ::open(strPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0) {
        if (errno == ENOENT)
            return true;
        strError = "the users file " + strPath + " cannot be read (" + std::strerror(errno) + ")";
        return false;
    }
    struct stat st {};
    // The checks use the open descriptor, so they concern the very file that is read below.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        strError = "the users file " + strPath + " is not a plain file";
        return false;
    }
    // Any permission bit for group or others refuses the file: 0640 leaves 040 and fails, 0600
    // leaves 0 and passes.
    if (st.st_mode & 077) {
        ::close(fd);
        char mode[8];
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        strError = "the users file " + strPath + " may be read by others (mode " + mode +
                   "); make it the owner's alone: chmod 600 " + strPath;
        return false;
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer, static_cast<size_t>(n));
        // Tested after each block, so at most 4096 bytes beyond the limit are held in memory.
        if (text.size() > (1u << 20)) {
            ::close(fd);
            strError = "the users file " + strPath + " is longer than 1 MiB";
            return false;
        }
    }
    ::close(fd);
    size_t nLine = 0;
    for (size_t at = 0; at < text.size();) {
        // When the last line has no line feed, find gives npos and min turns it into the text's
        // size; at then moves past the end and the loop stops.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        ++nLine;
        if (line.empty() || line[0] == '#')
            continue;
        const size_t a = line.find(':');
        // The test for a missing first colon is needed because npos + 1 wraps to 0 and would
        // search from the start of the line.
        const size_t b = a == std::string::npos ? a : line.find(':', a + 1);
        SUser user;
        if (b != std::string::npos) {
            user.strName = line.substr(0, a);
            user.strHash = line.substr(b + 1);
        }
        // The colon test has to come first, as the role is cut out with a and b. For
        // "ann:admin:..." they are 3 and 9, so the role is the 5 characters from 4. One bad line
        // refuses the whole file.
        if (b == std::string::npos || !IsValidName(user.strName) ||
            !ParseRole(line.substr(a + 1, b - a - 1), user.eRole) ||
            user.strHash.compare(0, 10, "$argon2id$") != 0) {
            m_users.clear();
            strError = "the users file " + strPath + " has a line " + std::to_string(nLine) +
                       " that is not NAME:viewer|admin|metrics:HASH";
            return false;
        }
        m_users.push_back(std::move(user));
    }
    return true;
}

// Writes only what m_users holds, so comments and blank lines of a loaded file are not carried
// over.
bool CUserFile::Save(const std::string& strPath, std::string& strError) const {
    std::string text;
    for (const SUser& user : m_users)
        text += user.strName + ":" + RoleName(user.eRole) + ":" + user.strHash + "\n";
    // The temporary file is in the same directory, because rename can replace a file only within
    // one file system. mkostemp writes the chosen name back into temp.
    std::string temp = strPath + ".XXXXXX";
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0) {
        strError = "cannot write " + strPath + " (" + std::strerror(errno) + ")";
        return false;
    }
    // Mode, contents and fsync all come before the rename, so strPath never names a half-written
    // file.
    const bool ok = ::fchmod(fd, 0600) == 0 && WriteAll(fd, text) && ::fsync(fd) == 0;
    // Saved because close may overwrite errno.
    const int err = errno;
    // close comes first in the chain so that it runs even after a failed write, while rename is
    // reached only when everything before it worked.
    if (::close(fd) != 0 || !ok || ::rename(temp.c_str(), strPath.c_str()) != 0) {
        strError = "cannot write " + strPath + " (" + std::strerror(ok ? errno : err) + ")";
        ::unlink(temp.c_str());
        return false;
    }
    return true;
}

// Changes only the list in memory; Save must follow to keep the user.
bool CUserFile::Add(const std::string& strName, EUserRole eRole, const std::string& strPassword,
                    std::string& strError) {
    if (!IsValidName(strName)) {
        strError = "a user name is 1 to 64 characters without blanks, control characters or ':'";
        return false;
    }
    if (std::any_of(m_users.begin(), m_users.end(),
                    [&](const SUser& u) { return u.strName == strName; })) {
        strError = "there is a user " + strName + " already";
        return false;
    }
    // The hash string carries its own salt and cost settings, so Verify needs nothing else, and
    // equal passwords give different strings.
    char hash[crypto_pwhash_STRBYTES] = {};
    if (!SodiumReady() ||
        crypto_pwhash_str(hash, strPassword.data(), strPassword.size(),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE,
                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0) {
        strError = "the password could not be hashed (out of memory)";
        return false;
    }
    m_users.push_back({strName, eRole, hash});
    return true;
}

bool CUserFile::Remove(const std::string& strName) {
    // Removes every entry of that name, should a loaded file hold it twice.
    const auto it = std::remove_if(m_users.begin(), m_users.end(),
                                   [&](const SUser& u) { return u.strName == strName; });
    const bool bFound = it != m_users.end();
    m_users.erase(it, m_users.end());
    return bFound;
}

bool CUserFile::Verify(const std::string& strName, const std::string& strPassword,
                       EUserRole& eRole) const {
    if (!SodiumReady())
        return false;
    const auto it = std::find_if(m_users.begin(), m_users.end(),
                                 [&](const SUser& u) { return u.strName == strName; });
    // An unknown name goes through a full hash check too.
    const std::string& hash = it != m_users.end() ? it->strHash : StandInHash();
    const bool ok = !hash.empty() &&
                    crypto_pwhash_str_verify(hash.c_str(), strPassword.data(),
                                             strPassword.size()) == 0 &&
                    it != m_users.end();
    // eRole is set only on success, so after false the caller's value is unchanged.
    if (ok)
        eRole = it->eRole;
    return ok;
}
