/*
 * Reads whole files under a size limit and replaces files by writing a temporary sibling and
 * renaming it over the target. The read and directory functions report failure as an errno value,
 * while the write returns false with a message. Errno is copied before any cleanup call, since
 * close and unlink can overwrite it. The write also uses the reader, to learn the process umask
 * when the target does not exist yet.
 */
#include "AtomicFile.h"

#include "FileIo.h"
#include "OwnedTemp.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives "." for "x", "/" for "/x" and "a" for "a/x", so the result can be opened as a directory in
// each case.
std::string DirectoryOf(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

std::string Describe(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

// umask() can only be read by changing it, which races with other threads
// creating files; the kernel reports it in /proc.
mode_t CurrentUmask() {
    std::string status;
    if (ReadWholeFile("/proc/self/status", status, 1 << 20) == 0) {
        // The value follows the six characters of the label in octal; strtoul skips the white
        // space between them.
        std::size_t at = status.find("Umask:");
        if (at != std::string::npos)
            return static_cast<mode_t>(std::strtoul(status.c_str() + at + 6, nullptr, 8));
    }
    return 022;
}

} // namespace

int ReadWholeFile(const std::string& path, std::string& text, std::size_t maxBytes) {
    text.clear();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st {};
    int statErr = ::fstat(fd, &st) != 0 ? errno : 0;
    // Directories and other special files are refused before the first read.
    if (statErr == 0 && !S_ISREG(st.st_mode))
        statErr = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    if (statErr != 0) {
        ::close(fd);
        return statErr;
    }
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            text.clear();
            return err;
        }
        if (n == 0)
            break;
        // Checked before appending, so text never grows beyond maxBytes, and a file of exactly
        // that size is accepted. The count comes from the bytes read, not from st_size, which is 0
        // for files in /proc.
        if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
            ::close(fd);
            text.clear();
            return EFBIG;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return 0;
}

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error,
                         unsigned newFileMode) {
    // Replace the target of a link, not the link itself.
    std::string target = path;
    struct stat lst {};
    if (::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
        char* real = ::realpath(path.c_str(), nullptr);
        if (real != nullptr) {
            target = real;
            std::free(real);
        }
    }

    mode_t mode;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        // Only a new file is subject to the umask: 0666 with a umask of 022 gives 0644.
        mode = static_cast<mode_t>(newFileMode) & ~CurrentUmask();
    }

    std::string dir = DirectoryOf(target);
    // The temporary file sits beside the target because rename cannot move a file across file
    // systems.
    std::string tmp = target + OwnedTempTag() + "XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) {
        error = Describe("Cannot write", target, errno);
        return false;
    }
    // The mode is set explicitly because mkstemp creates the file as 0600. The chain stops at the
    // first failure, so errno still belongs to it on the next line.
    bool ok = WriteAll(fd, text.data(), text.size()) && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    int err = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok && ::rename(tmp.c_str(), target.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        error = Describe("Cannot write", target, err);
        return false;
    }
    // Make the rename itself durable.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // The new file is already in place here, so failing to open the directory does not turn the
    // result into an error.
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

int MakeDirectories(const std::string& path, unsigned mode) {
    if (path.empty())
        return ENOENT;
    std::string partial;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips a leading slash: "/a/b" yields "/a" and then "/a/b", where
        // pos becomes npos and ends the loop.
        pos = path.find('/', pos + 1);
        partial = path.substr(0, pos);
        if (partial.empty())
            continue;
        if (::mkdir(partial.c_str(), static_cast<mode_t>(mode)) != 0 && errno != EEXIST)
            return errno;
    }
    // mkdir also reports EEXIST when the name belongs to an ordinary file, so the final path is
    // checked to be a directory.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}
