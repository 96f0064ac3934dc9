#include "FileIo.h"

#include <cerrno>
#include <unistd.h>

namespace {

template <typename Transfer, typename Byte>
bool TransferAll(Transfer transfer, int fd, Byte* pData, std::size_t nSize) {
    while (nSize > 0) {
        ssize_t n = transfer(fd, pData, nSize);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        pData += n;
        nSize -= static_cast<std::size_t>(n);
    }
    return true;
}

} // namespace

bool ReadExactly(int fd, void* pData, std::size_t nSize) {
    return TransferAll(::read, fd, static_cast<char*>(pData), nSize);
}

bool WriteAll(int fd, const void* pData, std::size_t nSize) {
    return TransferAll(::write, fd, static_cast<const char*>(pData), nSize);
}
