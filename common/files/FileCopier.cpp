#include "FileCopier.h"

#include "FileIo.h"
#include "OwnedTemp.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace {

class CFd {
public:
    explicit CFd(int fd) : m_fd(fd) {}
    ~CFd() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;
    int Get() const { return m_fd; }
    // Closes now, so that a failing close (lost data on some file systems) is seen.
    int Close() {
        int fd = m_fd;
        m_fd = -1;
        return fd >= 0 ? ::close(fd) : 0;
    }

private:
    int m_fd;
};

std::string DirectoryOf(const std::string& strPath) {
    size_t pos = strPath.find_last_of('/');
    if (pos == std::string::npos)
        return ".";
    if (pos == 0)
        return "/";
    return strPath.substr(0, pos);
}

} // namespace

CFileCopier::CFileCopier(IClock& clock) : m_clock(clock), m_buffer(kBufferSize) {}

void CFileCopier::SetRetries(int nSourceRetries, int nTargetRetries, uint32_t dwPauseMs) {
    m_nSourceRetries = nSourceRetries;
    m_nTargetRetries = nTargetRetries;
    m_dwPauseMs = dwPauseMs;
}

int CFileCopier::Fail(const std::string& strWhat, const std::string& strPath, int nErrno) {
    m_nLastErrno = nErrno;
    m_strLastError = strWhat + " " + strPath;
    if (nErrno != 0)
        m_strLastError += ": " + std::string(std::strerror(nErrno));
    return 0;
}

std::string CFileCopier::GetLastReason() const {
    return m_nLastErrno != 0 ? std::string(std::strerror(m_nLastErrno)) : m_strLastError;
}

int CFileCopier::OpenWithRetries(const std::string& strPath, int nFlags, int nRetries) {
    for (int k = 0;; ++k) {
        int fd = ::open(strPath.c_str(), nFlags | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        if (k > nRetries)
            return -1;
        m_clock.Sleep(m_dwPauseMs);
    }
}

int CFileCopier::CopyFile(const std::string& strTarget, const std::string& strSource) {
    return CopyInto(strTarget, strSource, false);
}

int CFileCopier::CopyInto(const std::string& strTarget, const std::string& strSource, bool bSync) {
    m_strLastError.clear();
    m_nLastErrno = 0;
    CFd source(OpenWithRetries(strSource, O_RDONLY, m_nSourceRetries));
    if (source.Get() < 0)
        return Fail("cannot open", strSource, errno);

    // A folder as the source would otherwise cost the target its content
    // before the first read fails.
    struct stat sourceStat {};
    if (::fstat(source.Get(), &sourceStat) != 0)
        return Fail("cannot read", strSource, errno);
    if (S_ISDIR(sourceStat.st_mode))
        return Fail("cannot copy the folder", strSource, 0);
    // Opening a file onto itself with truncation would destroy the only copy.
    struct stat targetStat {};
    if (::stat(strTarget.c_str(), &targetStat) == 0 && sourceStat.st_dev == targetStat.st_dev &&
        sourceStat.st_ino == targetStat.st_ino)
        return 1;

    CFd target(OpenWithRetries(strTarget, O_WRONLY | O_CREAT | O_TRUNC, m_nTargetRetries));
    if (target.Get() < 0)
        return Fail("cannot open", strTarget, errno);

    for (;;) {
        ssize_t n = ::read(source.Get(), m_buffer.data(), m_buffer.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return Fail("cannot read", strSource, errno);
        }
        if (n == 0)
            break;
        if (!WriteAll(target.Get(), m_buffer.data(), static_cast<size_t>(n)))
            return Fail("cannot write", strTarget, errno);
    }
    if (bSync && ::fsync(target.Get()) != 0)
        return Fail("cannot flush", strTarget, errno);
    if (target.Close() != 0)
        return Fail("cannot write", strTarget, errno);
    return 1;
}

// Creates an empty file with a fresh name in the target's directory: the
// rename that follows must not cross file systems, or it would not be atomic.
// Dot-named, so directory listings and globs pass over it while it exists.
std::string CFileCopier::ReserveTempFile(const std::string& strTarget) {
    static std::atomic<unsigned> s_nSequence{0};
    std::string strDir = DirectoryOf(strTarget);
    const std::string strPrefix = strDir + "/.Snap" + OwnedTempTag();
    std::random_device seed;
    std::mt19937 random(seed() ^ static_cast<unsigned>(::getpid()) ^ s_nSequence++);
    int nErrno = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[16];
        std::snprintf(name, sizeof name, "%08x.tmp", static_cast<unsigned>(random()));
        std::string strPath = strPrefix + name;
        int fd = ::open(strPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return strPath;
        }
        nErrno = errno;
        if (nErrno != EEXIST)
            break;
    }
    Fail("cannot create a temporary file in", strDir, nErrno);
    return {};
}

int CFileCopier::SafeCopy(const std::string& strTarget, const std::string& strSource) {
    m_strLastError.clear();
    m_nLastErrno = 0;
    std::string strTemp = ReserveTempFile(strTarget);
    if (strTemp.empty())
        return 0;
    if (!CopyInto(strTemp, strSource, true)) {
        ::unlink(strTemp.c_str());
        return 0;
    }
    for (int k = 0;; ++k) {
        if (::rename(strTemp.c_str(), strTarget.c_str()) == 0)
            break;
        if (k > m_nSourceRetries) {
            int nErrno = errno;
            ::unlink(strTemp.c_str());
            return Fail("cannot replace", strTarget, nErrno);
        }
        m_clock.Sleep(m_dwPauseMs);
    }
    // Make the new directory entry durable as well; failing here loses nothing
    // that a plain copy would have kept.
    int dirFd = ::open(DirectoryOf(strTarget).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return 1;
}
