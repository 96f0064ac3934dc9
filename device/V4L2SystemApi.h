// SPDX-License-Identifier: GPL-3.0-or-later
// The real seam: the libc functions themselves, so that a compatibility
// layer loaded with LD_PRELOAD (a libcamera camera behind v4l2-compat) sees
// every call, and nothing beneath us writes to standard error.
#pragma once

#include "V4L2Api.h"

class CV4L2SystemApi : public IV4L2Api {
public:
    int Open(const std::string& path, int flags) override;
    int Close(int fd) override;
    int Ioctl(int fd, unsigned long request, void* arg) override;
    void* Mmap(size_t length, int prot, int flags, int fd, int64_t offset) override;
    int Munmap(void* addr, size_t length) override;
    int Poll(int fd, int timeoutMs) override;
    std::vector<std::string> ListDevices() override;
    std::vector<std::string> StableNames(const std::string& node) override;
};
