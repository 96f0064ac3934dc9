/*
 * Replaces a file by writing the bytes to a temporary file beside it and then moving that onto its
 * name, since a rename cannot cross file systems. The target is not touched until the temporary
 * one is written and closed. Scratch files try a swap of the two names first and fall back to the
 * plain rename.
 */
#include "FileWrite.h"

#include "OwnedTemp.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// False means no swap took place, so strTemp still holds the new bytes and the caller can rename
// it.
bool SwapIntoPlace(const std::string& strTemp, const std::string& strPath) {
    // Only a plain file is swapped out; anything else meets the rename's checks.
    struct stat old {};
    if (::lstat(strPath.c_str(), &old) != 0 || !S_ISREG(old.st_mode) ||
        ::renameat2(AT_FDCWD, strTemp.c_str(), AT_FDCWD, strPath.c_str(), RENAME_EXCHANGE) != 0)
        return false;
    ::unlink(strTemp.c_str());
    return true;
}

} // namespace

bool WriteFileReplacing(const std::string& strPath, const uint8_t* pData, size_t nSize,
                        std::string& strError, EReplace how) {
    static std::atomic<unsigned> s_nSerial{0};
    std::string strTemp;
    int fd = -1;
    // O_EXCL refuses a name that exists; the next serial is then tried, up to 8 times, while
    // another error ends the loop at once.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        strTemp = strPath + OwnedTempTag() + std::to_string(s_nSerial.fetch_add(1)) + ".tmp";
        fd = ::open(strTemp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0) {
        strError = "cannot create " + strPath + ": " + std::strerror(errno);
        return false;
    }
    size_t done = 0;
    while (done < nSize) {
        const ssize_t n = ::write(fd, pData + done, nSize - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // The text is built before close and unlink, which may change errno. A write that
            // returns 0 sets no errno and is reported as a full disk.
            strError = "cannot write " + strPath + ": " + std::strerror(n < 0 ? errno : ENOSPC);
            ::close(fd);
            ::unlink(strTemp.c_str());
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::close(fd) != 0) {
        strError = "cannot write " + strPath + ": " + std::strerror(errno);
        ::unlink(strTemp.c_str());
        return false;
    }
    if (how == EReplace::Scratch && SwapIntoPlace(strTemp, strPath))
        return true;
    if (::rename(strTemp.c_str(), strPath.c_str()) != 0) {
        strError = "cannot replace " + strPath + ": " + std::strerror(errno);
        ::unlink(strTemp.c_str());
        return false;
    }
    return true;
}
