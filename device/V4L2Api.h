// SPDX-License-Identifier: GPL-3.0-or-later
// The calls the camera source makes to the system, behind one narrow seam so
// the source can be driven by a fake driver in tests. Failures return -1 (or
// MAP_FAILED) and leave the reason in errno, as the system calls do.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class IV4L2Api {
public:
    virtual ~IV4L2Api() = default;
    virtual int Open(const std::string& path, int flags) = 0;
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* Mmap(size_t length, int prot, int flags, int fd, int64_t offset) = 0;
    virtual int Munmap(void* addr, size_t length) = 0;
    // > 0 a frame is ready, 0 time-out, < 0 error.
    virtual int Poll(int fd, int timeoutMs) = 0;
    // Camera nodes to try for `auto`, in order (/dev/video0, /dev/video1, ...).
    virtual std::vector<std::string> ListDevices() = 0;
    // The stable names (/dev/v4l/by-id/..., then /dev/v4l/by-path/...) that
    // lead to the node `node`.
    virtual std::vector<std::string> StableNames(const std::string& node) {
        (void)node;
        return {};
    }
};
