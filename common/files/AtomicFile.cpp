// SPDX-License-Identifier: GPL-3.0-or-later
#include "AtomicFile.h"

#include "FileIo.h"
#include "OwnedTemp.h"
#include "PathUtil.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// umask() can only be read by changing it, which races with other threads
// creating files; the kernel reports it in /proc.
mode_t CurrentUmask() {
    std::string status;
    if (ReadWholeFile("/proc/self/status", status, 1 << 20) == 0) {
        std::size_t at = status.find("Umask:");
        if (at != std::string::npos)
            return static_cast<mode_t>(std::strtoul(status.c_str() + at + 6, nullptr, 8));
    }
    return 022;
}

// The next number of a SplitMix64 sequence: a few multiplications that
// spread every bit of the state over the whole result.
uint64_t SplitMix64(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15u);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
    return z ^ (z >> 31);
}

// Creates a file with a fresh name in the target's directory: the rename
// that follows must not cross file systems, or it would not be atomic.
CFd CreateTemporary(const std::string& target, std::string& temp) {
    static std::atomic<unsigned> s_nSequence{0};
    const std::string dir = GetDirectoryPart(target);
    // The system's random source is asked once: on some machines each
    // question costs more than the rest of a capture's file work.
    static const uint64_t s_nSeed = [] {
        std::random_device source;
        return (uint64_t{source()} << 32) | source();
    }();
    // Each name is a mix of the seed, the process and a sequence number:
    // names stay apart between processes and between the threads of one,
    // without a generator set up for every file.
    uint64_t state = s_nSeed ^ (static_cast<uint64_t>(::getpid()) << 32) ^
                     (uint64_t{s_nSequence++} * 0x9E3779B97F4A7C15u);
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "%08x.tmp",
                      static_cast<unsigned>(SplitMix64(state) >> 32));
        temp = dir + ".Snap" + OwnedTempTag() + name;
        CFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
        if (fd.Get() >= 0 || errno != EEXIST)
            return fd;
    }
    return CFd(-1);
}

// Puts the new file in the old one's place. The swap is only for a plain
// file: a folder in the way must make the replace fail, as the rename does.
bool MoveIntoPlace(const std::string& temp, const std::string& target, const SReplaceOptions& o) {
    struct stat old {};
    if (o.durability == EDurability::Scratch && ::lstat(target.c_str(), &old) == 0 &&
        S_ISREG(old.st_mode) &&
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(temp.c_str());
        return true;
    }
    for (int attempt = 0;; ++attempt) {
        if (::rename(temp.c_str(), target.c_str()) == 0)
            return true;
        const int err = errno;
        if (!o.retryRename || !o.retryRename(attempt)) {
            errno = err;
            return false;
        }
    }
}

} // namespace

bool ReplaceFile(const std::string& path, const std::function<int(int fd)>& fill,
                 const SReplaceOptions& options, std::string& reason) {
    std::string target = path;
    struct stat lst {};
    if (options.bFollowLink && ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real != nullptr) {
            target = real;
            std::free(real);
        }
    }
    struct stat st {};
    const mode_t mode = ::stat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                            ? st.st_mode & 07777
                            : static_cast<mode_t>(options.newFileMode) & ~CurrentUmask();

    std::string temp;
    CFd fd = CreateTemporary(target, temp);
    if (fd.Get() < 0) {
        const int err = errno;
        reason = std::strerror(err);
        errno = err;
        return false;
    }
    int err = fill(fd.Get());
    if (err == 0 && ::fchmod(fd.Get(), mode) != 0)
        err = errno;
    if (err == 0 && options.durability == EDurability::Flushed && ::fsync(fd.Get()) != 0)
        err = errno;
    if (fd.Close() != 0 && err == 0)
        err = errno;
    if (err == 0 && !MoveIntoPlace(temp, target, options))
        err = errno;
    if (err != 0) {
        ::unlink(temp.c_str());
        reason = std::strerror(err);
        errno = err;
        return false;
    }
    if (options.durability == EDurability::Flushed) {
        // Make the new directory entry durable as well; failing here loses
        // nothing that an unflushed replace would have kept.
        const std::string strDir = GetDirectoryPart(target);
        CFd dir(::open(strDir.empty() ? "." : strDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (dir.Get() >= 0)
            ::fsync(dir.Get());
    }
    return true;
}

bool ReplaceFile(const std::string& path, const void* data, std::size_t size,
                 const SReplaceOptions& options, std::string& reason) {
    return ReplaceFile(
        path, [&](int fd) { return WriteAll(fd, data, size) ? 0 : errno; }, options, reason);
}

bool IsReplaceTemporary(const std::string& fileName) {
    const std::string strTag = ".Snap" + OwnedTempTag();
    if (fileName.size() != strTag.size() + 12 || fileName.compare(0, strTag.size(), strTag) != 0 ||
        fileName.compare(fileName.size() - 4, 4, ".tmp") != 0)
        return false;
    return fileName.find_first_not_of("0123456789abcdef", strTag.size()) == fileName.size() - 4;
}

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error,
                         unsigned newFileMode) {
    SReplaceOptions options;
    options.durability = EDurability::Flushed;
    options.newFileMode = newFileMode;
    options.bFollowLink = true;
    std::string reason;
    if (ReplaceFile(path, text.data(), text.size(), options, reason))
        return true;
    error = "Cannot write " + path + ": " + reason;
    return false;
}

int ReadWholeFile(const std::string& path, std::string& text, std::size_t maxBytes) {
    text.clear();
    CFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (fd.Get() < 0)
        return errno;
    struct stat st {};
    if (::fstat(fd.Get(), &st) != 0)
        return errno;
    if (!S_ISREG(st.st_mode))
        return S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    char buf[65536];
    for (;;) {
        const ssize_t n = ReadUpTo(fd.Get(), buf, sizeof buf);
        if (n < 0) {
            text.clear();
            return errno;
        }
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
            text.clear();
            return EFBIG;
        }
        text.append(buf, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buf)
            return 0;
    }
}

int MakeDirectories(const std::string& path, unsigned mode) {
    if (path.empty())
        return ENOENT;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}
