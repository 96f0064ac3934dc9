// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibV4L2Api.h"

#include <libv4l2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <dlfcn.h>
#include <filesystem>
#include <poll.h>

namespace {

// libv4l2 (with its converters and a JPEG library) is opened when a camera
// is first opened: a run from the test card or a picture file never loads it.
struct SLibV4L2 {
    int (*open)(const char*, int, ...) = nullptr;
    int (*close)(int) = nullptr;
    int (*ioctl)(int, unsigned long int, ...) = nullptr;
    void* (*mmap)(void*, size_t, int, int, int, int64_t) = nullptr;
    int (*munmap)(void*, size_t) = nullptr;

    // All five or nothing: one test here covers every later call through the pointers.
    bool Bound() const { return open && close && ioctl && mmap && munmap; }
};

// dlsym gives null for a missing name, which Bound catches later. The type comes from the field
// alone, so nothing checks that the field's signature matches the named function.
template <typename F> void Bind(void* pLibrary, F& function, const char* pszName) {
    function = reinterpret_cast<F>(::dlsym(pLibrary, pszName));
}

const SLibV4L2& LibV4L2() {
    // Initialised once, even with several threads calling. A failed load is remembered too, so a
    // library installed later is not seen until the program restarts.
    static const SLibV4L2 library = [] {
        SLibV4L2 bound;
        // The handle is not closed, because the pointers taken from it are used for the rest of
        // the process.
        void* pLibrary = ::dlopen("libv4l2.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!pLibrary)
            return bound;
        Bind(pLibrary, bound.open, "v4l2_open");
        Bind(pLibrary, bound.close, "v4l2_close");
        Bind(pLibrary, bound.ioctl, "v4l2_ioctl");
        Bind(pLibrary, bound.mmap, "v4l2_mmap");
        Bind(pLibrary, bound.munmap, "v4l2_munmap");
        return bound.Bound() ? bound : SLibV4L2{};
    }();
    return library;
}

} // namespace

int CLibV4L2Api::Open(const std::string& path, int flags) {
    const SLibV4L2& v4l2 = LibV4L2();
    if (!v4l2.Bound()) {
        errno = ELIBACC; // "Can not access a needed shared library"
        return -1;
    }
    return v4l2.open(path.c_str(), flags);
}

// The calls below take a descriptor Open gave, so the library is there.
int CLibV4L2Api::Close(int fd) {
    return LibV4L2().close(fd);
}

int CLibV4L2Api::Ioctl(int fd, unsigned long request, void* arg) {
    int r;
    // A signal can interrupt the call before it finishes; repeating it here keeps EINTR from the
    // callers.
    do
        r = LibV4L2().ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

void* CLibV4L2Api::Mmap(size_t length, int prot, int flags, int fd, int64_t offset) {
    return LibV4L2().mmap(nullptr, length, prot, flags, fd, offset);
}

int CLibV4L2Api::Munmap(void* addr, size_t length) {
    return LibV4L2().munmap(addr, length);
}

int CLibV4L2Api::Poll(int fd, int timeoutMs) {
    pollfd p{fd, POLLIN, 0};
    int r;
    // Each repeat starts the full timeout again, so signals can stretch the wait beyond timeoutMs.
    do
        r = ::poll(&p, 1, timeoutMs);
    while (r == -1 && errno == EINTR);
    // poll counts an error or hang-up as a ready descriptor, so it is turned into a failure here.
    // When POLLIN is set as well, the data still waiting can be read first. A timeout passes
    // through as 0.
    if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL)) && !(p.revents & POLLIN)) {
        errno = ENODEV;
        return -1;
    }
    return r;
}

std::vector<std::string> CLibV4L2Api::ListDevices() {
    std::vector<std::pair<int, std::string>> found;
    std::error_code ec;
    // If /dev cannot be opened, the iterator starts at its end and the list comes back empty.
    for (const auto& entry : std::filesystem::directory_iterator("/dev", ec)) {
        const std::string name = entry.path().filename().string();
        // At least one digit and nothing else must follow: "video0" passes, "video" and "video0a"
        // do not.
        if (name.size() > 5 && name.compare(0, 5, "video") == 0 &&
            name.find_first_not_of("0123456789", 5) == std::string::npos)
            found.emplace_back(std::atoi(name.c_str() + 5), entry.path().string());
    }
    // Ordered by number, so video2 comes before video10, which text order would reverse.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& f : found)
        paths.push_back(std::move(f.second));
    return paths;
}
