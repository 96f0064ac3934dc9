// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileIo.h"

#include <cerrno>
#include <unistd.h>

namespace {

// The count moved, fewer than nSize only when the file ended (or took no
// more); -1 when a call failed.
template <typename Transfer, typename Byte>
ssize_t TransferAll(Transfer transfer, int fd, Byte* pData, std::size_t nSize) {
    // Counts the bytes moved so far, so each call continues where a short one stopped. A size of 0
    // returns 0 without making a call.
    std::size_t nDone = 0;
    while (nDone < nSize) {
        ssize_t n = transfer(fd, pData + nDone, nSize - nDone);
        // A signal arrived before anything moved; the same range is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        nDone += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(nDone);
}

bool TransferExactly(ssize_t nDone, std::size_t nSize) {
    if (nDone < 0)
        return false;
    if (static_cast<std::size_t>(nDone) < nSize) {
        // No call failed in this case, so errno would be stale without a value of its own.
        errno = EIO;
        return false;
    }
    return true;
}

} // namespace

bool ReadExactly(int fd, void* pData, std::size_t nSize) {
    return TransferExactly(TransferAll(::read, fd, static_cast<char*>(pData), nSize), nSize);
}

ssize_t ReadUpTo(int fd, void* pData, std::size_t nSize) {
    return TransferAll(::read, fd, static_cast<char*>(pData), nSize);
}

bool WriteAll(int fd, const void* pData, std::size_t nSize) {
    return TransferExactly(TransferAll(::write, fd, static_cast<const char*>(pData), nSize), nSize);
}

int CFd::Close() {
    // The descriptor is given up before closing, so even after a failed close neither a second
    // Close nor the destructor closes the same number again.
    const int fd = Release();
    return fd >= 0 ? ::close(fd) : 0;
}
