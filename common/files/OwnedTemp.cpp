// SPDX-License-Identifier: GPL-3.0-or-later
#include "OwnedTemp.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Marks temporary file names with the id of the process that made them and uses that mark to clear
// away leftovers. OwnedTempTag writes the mark, OwnedTempOwner parses it back strictly, and
// RemoveStaleTemporaries deletes a file only when the parsed owner no longer runs. The writer and
// the parser share this constant and must keep to the same layout.
constexpr char kTag[] = "-pictova-";

// The unsigned char matters: the ctype functions are undefined for negative values. An empty
// string fails.
bool IsAllOf(const std::string& s, int (*pred)(int)) {
    for (unsigned char c : s)
        if (!pred(c))
            return false;
    return !s.empty();
}

bool ProcessIsGone(long pid) {
    // EPERM: it runs, under another user.
    return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

} // namespace

std::string OwnedTempTag() {
    return kTag + std::to_string(::getpid()) + "-";
}

long OwnedTempOwner(const std::string& strFileName) {
    // The last tag counts, since the name in front may contain one itself. For
    // "a.jpg-pictova-123-Ab1.tmp" the rest is "123-Ab1" once the ending is cut, and the owner is
    // 123.
    const size_t at = strFileName.rfind(kTag);
    if (at == std::string::npos || at == 0)
        return 0;
    std::string rest = strFileName.substr(at + sizeof kTag - 1);
    if (rest.size() > 4 && rest.compare(rest.size() - 4, 4, ".tmp") == 0)
        rest.resize(rest.size() - 4);
    const size_t dash = rest.find('-');
    // At most nine digits, so std::stol cannot overflow even a 32-bit long.
    if (dash == std::string::npos || dash > 9)
        return 0;
    const std::string pid = rest.substr(0, dash);
    if (!IsAllOf(pid, isdigit) || pid[0] == '0' || !IsAllOf(rest.substr(dash + 1), isalnum))
        return 0;
    return std::stol(pid);
}

int RemoveStaleTemporaries(const std::string& strDir) {
    const int dirFd = ::open(strDir.empty() ? "." : strDir.c_str(),
                             O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0)
        return 0;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::fdopendir(dirFd), ::closedir);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    const long self = ::getpid();
    const time_t staleBefore = ::time(nullptr) - kStaleTemporarySeconds;
    int nRemoved = 0;
    while (const dirent* entry = ::readdir(dir.get())) {
        const std::string name = entry->d_name;
        const long owner = OwnedTempOwner(name);
        if (owner == 0 || owner == self)
            continue;
        struct stat st {};
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode) ||
            st.st_uid != ::geteuid() || st.st_mtime >= staleBefore || !ProcessIsGone(owner))
            continue;
        if (::unlinkat(dirFd, name.c_str(), 0) == 0)
            ++nRemoved;
    }
    return nRemoved;
}

bool StaleSweepIsDue(const std::string& strStampFile) {
    const time_t now = ::time(nullptr);
    struct stat st {};
    if (::stat(strStampFile.c_str(), &st) == 0 && st.st_mtime <= now &&
        now - st.st_mtime < kStaleTemporarySeconds)
        return false;
    const int fd = ::open(strStampFile.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::futimens(fd, nullptr);
        ::close(fd);
    }
    return true;
}
