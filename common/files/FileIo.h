// SPDX-License-Identifier: GPL-3.0-or-later
// read(2) and write(2) of a whole buffer, carried across short transfers and
// interrupted calls, and the descriptor that closes itself.
#pragma once

#include <cstddef>
#include <sys/types.h>

// False when the file ends before size bytes or a read fails (errno says why).
bool ReadExactly(int fd, void* pData, std::size_t nSize);

// Reads until size bytes are in or the file ends: the count read (fewer only
// at the end of the file), or -1 when a read fails (errno says why).
ssize_t ReadUpTo(int fd, void* pData, std::size_t nSize);

// False when a write fails (errno says why; EIO when nothing could be written).
bool WriteAll(int fd, const void* pData, std::size_t nSize);

// An open descriptor, closed when it goes out of scope.
class CFd {
public:
    explicit CFd(int fd = -1) : m_fd(fd) {}
    ~CFd() { Close(); }
    CFd(CFd&& other) noexcept : m_fd(other.Release()) {}
    CFd& operator=(CFd&& other) noexcept {
        if (this != &other) {
            Close();
            m_fd = other.Release();
        }
        return *this;
    }
    CFd(const CFd&) = delete;
    CFd& operator=(const CFd&) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int Release() {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    // Closes now, so that a failing close (lost data on some file systems) is
    // seen: 0, or -1 with errno.
    int Close();

private:
    int m_fd;
};
