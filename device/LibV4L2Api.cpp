#include "LibV4L2Api.h"

#include <libv4l2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <poll.h>

int CLibV4L2Api::Open(const std::string& path, int flags) {
    return v4l2_open(path.c_str(), flags);
}

int CLibV4L2Api::Close(int fd) {
    return v4l2_close(fd);
}

int CLibV4L2Api::Ioctl(int fd, unsigned long request, void* arg) {
    int r;
    do
        r = v4l2_ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

void* CLibV4L2Api::Mmap(size_t length, int prot, int flags, int fd, int64_t offset) {
    return v4l2_mmap(nullptr, length, prot, flags, fd, offset);
}

int CLibV4L2Api::Munmap(void* addr, size_t length) {
    return v4l2_munmap(addr, length);
}

int CLibV4L2Api::Poll(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do
        r = ::poll(&p, 1, timeoutMs);
    while (r == -1 && errno == EINTR);
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN)) {
        errno = ENODEV;
        return -1;
    }
    return r;
}

std::vector<std::string> CLibV4L2Api::ListDevices() {
    std::vector<std::pair<int, std::string>> found;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.size() > 5 && name.compare(0, 5, "video") == 0 &&
            name.find_first_not_of("0123456789", 5) == std::string::npos)
            found.emplace_back(std::atoi(name.c_str() + 5), entry.path().string());
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(std::move(f.second));
    return paths;
}
