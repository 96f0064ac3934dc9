// SPDX-License-Identifier: GPL-3.0-or-later
#include "TempFileCopy.h"

#include "Clock.h"
#include "FileCopier.h"
#include "OwnedTemp.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

// Both constructors run Make, which reserves a unique file with mkstemp and then has the copier
// fill it by path. A failure at either step is recorded in the error text and errno. The
// destructor unlinks the reserved name.
CTempFileCopy::CTempFileCopy(const std::string& strSource, const std::string& strTempDir)
    : m_strSource(strSource) {
    Make(SystemClock(), strTempDir);
}

CTempFileCopy::CTempFileCopy(const std::string& strSource, const std::string& strTempDir,
                             IClock& clock)
    : m_strSource(strSource) {
    Make(clock, strTempDir);
}

CTempFileCopy::~CTempFileCopy() {
    if (!m_strPath.empty())
        unlink(m_strPath.c_str());
}

std::string CTempFileCopy::DefaultTempDir() {
    const char* dir = getenv("TMPDIR");
    // An empty TMPDIR counts as unset, so Make can call dir.back() on the result.
    return dir && *dir ? dir : "/tmp";
}

void CTempFileCopy::Make(IClock& clock, const std::string& strTempDir) {
    std::string dir = strTempDir.empty() ? DefaultTempDir() : strTempDir;
    if (dir.back() != '/')
        dir += '/';
    std::string pattern = dir + "Snap" + OwnedTempTag() + "XXXXXX";
    // mkstemp overwrites the six X's in place, so it needs a writable, null-terminated buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkstemp creates the file with mode 0600: the copy is readable by us only.
    int fd = mkstemp(name.data());
    if (fd < 0) {
        m_nErrno = errno;
        m_strError = "cannot create a temporary file in " + dir + ": " + strerror(errno);
        return;
    }
    close(fd);
    // Set before copying, so the destructor also removes the file of a failed copy.
    m_strPath = name.data();

    CFileCopier copier(clock);
    if (copier.CopyFile(m_strPath, m_strSource))
        m_bCopied = 1;
    else {
        m_strError = copier.GetLastError();
        // Probes the source for a cause, such as ENOENT; a readable source yields EIO.
        m_nErrno = access(m_strSource.c_str(), R_OK) != 0 ? errno : EIO;
    }
}
