// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileCopier.h"

#include "AtomicFile.h"
#include "FileIo.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Copies files through one shared buffer, either straight into the target or by way of a
// replacement file. Both public copies clear the stored error first, get a checked descriptor from
// OpenSource, then let CopyData move the bytes. Each failing step records its message and errno
// through Fail, so the reason stays readable after the 0 is returned. The buffer and error fields
// belong to the object, so two copies must not run on one instance at once.
CFileCopier::CFileCopier(IClock& clock) : m_clock(clock), m_buffer(kBufferSize) {}

// The source count also limits the rename retries of SafeCopy; the target count matters to
// CopyFile alone. A count of -1 gives a single open with no pause.
void CFileCopier::SetRetries(int nSourceRetries, int nTargetRetries, uint32_t dwPauseMs) {
    m_nSourceRetries = nSourceRetries;
    m_nTargetRetries = nTargetRetries;
    m_dwPauseMs = dwPauseMs;
}

// The result is 0 so that a caller can record and return a failure in one statement. An errno of 0
// means that no system call failed, and the message then ends with the path.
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

// The failing open is the last call before -1 is returned, so errno still holds its reason for the
// caller.
int CFileCopier::OpenWithRetries(const std::string& strPath, int nFlags, int nRetries) {
    for (int k = 0;; ++k) {
        int fd = ::open(strPath.c_str(), nFlags | O_CLOEXEC, 0666);
        if (fd >= 0)
            return fd;
        // With 10 retries k runs from 0 to 11: twelve opens with eleven pauses between them.
        if (k > nRetries)
            return -1;
        m_clock.Sleep(m_dwPauseMs);
    }
}

int CFileCopier::CopyFile(const std::string& strTarget, const std::string& strSource) {
    m_strLastError.clear();
    m_nLastErrno = 0;
    CFd source = OpenSource(strSource);
    if (!source)
        return 0;
    // Opening a file onto itself with truncation would destroy the only copy.
    struct stat sourceStat {
    }, targetStat{};
    // Device and inode together identify a file, so a hard link or symbolic link to the source is
    // recognised too. A target that does not exist fails the stat and the copy goes ahead.
    if (::fstat(source.Get(), &sourceStat) == 0 && ::stat(strTarget.c_str(), &targetStat) == 0 &&
        sourceStat.st_dev == targetStat.st_dev && sourceStat.st_ino == targetStat.st_ino)
        return 1;

    // This open empties an existing target, so every check that can refuse the copy has to come
    // before it.
    CFd target(OpenWithRetries(strTarget, O_WRONLY | O_CREAT | O_TRUNC, m_nTargetRetries));
    if (!target)
        return Fail("cannot open", strTarget, errno);
    if (!CopyData(source.Get(), target.Get(), strTarget, strSource))
        return 0;
    // Closed by hand because the destructor would drop the result, and a write error may show up
    // only here.
    if (target.Close() != 0)
        return Fail("cannot write", strTarget, errno);
    return 1;
}

CFd CFileCopier::OpenSource(const std::string& strSource) {
    CFd source(OpenWithRetries(strSource, O_RDONLY, m_nSourceRetries));
    if (!source) {
        Fail("cannot open", strSource, errno);
        return source;
    }
    // A folder as the source would otherwise cost the target its content
    // before the first read fails.
    struct stat sourceStat {};
    if (::fstat(source.Get(), &sourceStat) != 0) {
        Fail("cannot read", strSource, errno);
        return CFd();
    }
    // Opening a folder read-only succeeds, so the type has to be checked separately. With errno 0,
    // GetLastReason falls back to the whole message.
    if (S_ISDIR(sourceStat.st_mode)) {
        Fail("cannot copy the folder", strSource, 0);
        return CFd();
    }
    return source;
}

int CFileCopier::CopyData(int nSource, int nTarget, const std::string& strTarget,
                          const std::string& strSource) {
    for (;;) {
        const ssize_t n = ReadUpTo(nSource, m_buffer.data(), m_buffer.size());
        if (n < 0)
            return Fail("cannot read", strSource, errno);
        if (!WriteAll(nTarget, m_buffer.data(), static_cast<size_t>(n)))
            return Fail("cannot write", strTarget, errno);
        // A short count means the source has ended. A file of 70000 bytes takes passes of 32768,
        // 32768 and 4464; one of exactly 65536 needs a third pass that reads and writes 0 bytes.
        if (static_cast<size_t>(n) < m_buffer.size())
            return 1;
    }
}

int CFileCopier::SafeCopy(const std::string& strTarget, const std::string& strSource) {
    m_strLastError.clear();
    m_nLastErrno = 0;
    CFd source = OpenSource(strSource);
    if (!source)
        return 0;
    SReplaceOptions options;
    options.durability = EDurability::Flushed;
    // A failing rename is retried like a source open.
    options.retryRename = [this](int nAttempt) {
        if (nAttempt > m_nSourceRetries)
            return false;
        m_clock.Sleep(m_dwPauseMs);
        return true;
    };
    bool bCopyFailed = false;
    std::string strReason;
    const bool ok = ReplaceFile(
        strTarget,
        [&](int fd) {
            if (CopyData(source.Get(), fd, strTarget, strSource))
                return 0;
            bCopyFailed = true;
            return EIO;
        },
        options, strReason);
    // When the copy itself failed, CopyData has already stored the precise message, which must not
    // be overwritten by this general one.
    if (!ok && !bCopyFailed)
        Fail("cannot replace", strTarget, errno);
    return ok ? 1 : 0;
}
