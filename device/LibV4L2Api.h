// SPDX-License-Identifier: GPL-3.0-or-later
// The real seam: libv4l2, which also converts the camera's own formats to RGB24.
#pragma once

#include "V4L2Api.h"

class CLibV4L2Api : public IV4L2Api {
public:
    int Open(const std::string& path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void* Mmap(size_t length, int prot, int flags, int fd, int64_t offset) override;
    int Munmap(void* addr, size_t length) override;
    int Poll(int fd, int timeoutMs) override;
    std::vector<std::string> ListDevices() override;
};
