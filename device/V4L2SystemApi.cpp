// SPDX-License-Identifier: GPL-3.0-or-later
#include "V4L2SystemApi.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace {

// Names in `dir` that pass `keep`, through opendir/readdir so that a layer
// loaded before us can add nodes of its own.
template <typename Keep> std::vector<std::string> DirectoryNames(const char* dir, Keep keep) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir);
    // A directory that can't be opened gives an empty list rather than an error, as for
    // /dev/v4l/by-id when it does not exist.
    if (!d)
        return names;
    while (const dirent* entry = ::readdir(d)) {
        const std::string name = entry->d_name;
        if (name != "." && name != ".." && keep(name))
            names.push_back(name);
    }
    ::closedir(d);
    return names;
}

// Falls back to the path as given when it cannot be resolved, so callers always have something to
// compare.
std::string RealPath(const std::string& path) {
    char resolved[PATH_MAX];
    return ::realpath(path.c_str(), resolved) ? std::string(resolved) : path;
}

// Where the link `path` in `dir` leads, read with readlink rather than
// realpath: glibc resolves the latter without calls a layer could answer.
std::string LinkTarget(const std::string& dir, const std::string& path) {
    char target[PATH_MAX];
    // readlink adds no terminator, so the string is built from exactly n bytes. An error, such as
    // a name that is not a link, ends up as an empty string.
    const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return {};
    const std::filesystem::path to(std::string(target, static_cast<size_t>(n)));
    // Normalised as text alone, without touching the filesystem: "../../video0" in /dev/v4l/by-id
    // becomes /dev/video0.
    return (to.is_absolute() ? to : std::filesystem::path(dir) / to).lexically_normal().string();
}

} // namespace

int CV4L2SystemApi::Open(const std::string& path, int flags) {
    int fd;
    do
        fd = ::open(path.c_str(), flags | O_CLOEXEC);
    while (fd == -1 && errno == EINTR);
    return fd;
}

int CV4L2SystemApi::Close(int fd) {
    // Linux frees the descriptor even when close is interrupted: never retry.
    return ::close(fd);
}

// Only an interrupted call is repeated; any other failure returns -1 with errno left for the
// caller to read.
int CV4L2SystemApi::Ioctl(int fd, unsigned long request, void* arg) {
    int r;
    do
        r = ::ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

void* CV4L2SystemApi::Mmap(size_t length, int prot, int flags, int fd, int64_t offset) {
    return ::mmap(nullptr, length, prot, flags, fd, static_cast<off_t>(offset));
}

int CV4L2SystemApi::Munmap(void* addr, size_t length) {
    return ::munmap(addr, length);
}

int CV4L2SystemApi::Poll(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int r;
    do
        r = ::poll(&p, 1, timeoutMs);
    while (r == -1 && errno == EINTR);
    // poll counts an error or hangup as an event, so r alone would look like a frame ready to
    // dequeue. Without POLLIN it becomes a failure with ENODEV; with POLLIN the caller still gets
    // to read what is waiting. A timeout stays 0.
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN)) {
        errno = ENODEV;
        return -1;
    }
    return r;
}

std::vector<std::string> CV4L2SystemApi::ListDevices() {
    std::vector<std::pair<long, std::string>> found;
    for (const std::string& name : DirectoryNames("/dev", [](const std::string& n) {
             // Needs at least one digit and nothing but digits after "video": "video10" passes,
             // "video" and "video1a" do not.
             return n.size() > 5 && n.compare(0, 5, "video") == 0 &&
                    n.find_first_not_of("0123456789", 5) == std::string::npos;
         }))
        found.emplace_back(std::strtol(name.c_str() + 5, nullptr, 10), "/dev/" + name);
    // Sorted by number first, so video2 comes before video10, which a sort of the names would
    // reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(std::move(f.second));
    return paths;
}

std::vector<std::string> CV4L2SystemApi::StableNames(const std::string& node) {
    const std::string target = RealPath(node);
    std::vector<std::string> names;
    for (const char* dir : {"/dev/v4l/by-id", "/dev/v4l/by-path"}) {
        std::vector<std::string> links =
            DirectoryNames(dir, [](const std::string&) { return true; });
        // readdir promises no order; sorting makes the result repeatable, with by-id names ahead
        // of by-path ones.
        std::sort(links.begin(), links.end());
        for (const std::string& link : links) {
            const std::string path = std::string(dir) + "/" + link;
            const std::string to = LinkTarget(dir, path);
            // The link may lead to the node as it was named or to what that name resolves to.
            // RealPath is asked only when readlink gave nothing.
            if (to == node || to == target || (to.empty() && RealPath(path) == target))
                names.push_back(path);
        }
    }
    return names;
}
