#include "GrabFileWriter.h"

#include "OwnedTemp.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

SFileStamp StampOf(const struct stat& st) {
    SFileStamp s;
    s.dev = static_cast<uint64_t>(st.st_dev);
    s.ino = static_cast<uint64_t>(st.st_ino);
    s.size = static_cast<int64_t>(st.st_size);
    s.mtimeSec = st.st_mtim.tv_sec;
    s.mtimeNsec = st.st_mtim.tv_nsec;
    s.ctimeSec = st.st_ctim.tv_sec;
    s.ctimeNsec = st.st_ctim.tv_nsec;
    return s;
}

// Puts the new file in place of the old one in one step. Replacing by a plain
// rename makes some file systems write the new file out at once, to guard
// programs that never flush against losing both versions in a crash; for a
// scratch file made again every capture that is wasted work. Swapping the
// two names keeps the single step for readers without it; the old file then
// goes under the temporary name.
bool MoveIntoPlace(const std::string& temp, const std::string& path) {
    // Only a plain file is swapped out: a folder in the grab file's place
    // must make the grab fail, as the rename does, not move aside.
    struct stat old {};
    if (::lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode) &&
        ::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, path.c_str(), RENAME_EXCHANGE) == 0) {
        ::unlink(temp.c_str());
        return true;
    }
    // No old file yet, or a file system that cannot swap.
    return std::rename(temp.c_str(), path.c_str()) == 0;
}

} // namespace

bool SFileStamp::Of(const std::string& path, SFileStamp& stamp) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp = StampOf(st);
    return true;
}

bool CGrabFileWriter::Write(const std::string& path, const Producer& produce, std::string& error,
                            SFileStamp* written) {
    const size_t slash = path.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    std::string temp = dir + "." + name + OwnedTempTag() + "XXXXXX";

    const int fd = ::mkstemp(temp.data());
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
    ::fchmod(fd, 0644);
    int writeErrno = 0;
    const Sink sink = [&](const uint8_t* data, size_t size) {
        size_t done = 0;
        while (done < size) {
            const ssize_t n = ::write(fd, data + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                writeErrno = n < 0 ? errno : EIO;
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    };
    struct stat st {};
    if (!produce(sink) || ::fstat(fd, &st) != 0) {
        error = writeErrno ? std::strerror(writeErrno) : "encoding failed";
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    if (::close(fd) != 0 || !MoveIntoPlace(temp, path)) {
        error = std::strerror(errno);
        ::unlink(temp.c_str());
        return false;
    }
    // The rename sets the change time: the stamp is taken after it, and only
    // while the name still leads to the file just written.
    if (written) {
        SFileStamp now;
        if (SFileStamp::Of(path, now) && now.ino == static_cast<uint64_t>(st.st_ino) &&
            now.dev == static_cast<uint64_t>(st.st_dev))
            *written = now;
        else
            *written = SFileStamp();
    }
    return true;
}

bool CGrabFileWriter::Write(const std::string& path, const std::vector<uint8_t>& bytes,
                            std::string& error, SFileStamp* written) {
    return Write(
        path, [&](const Sink& sink) { return !bytes.empty() && sink(bytes.data(), bytes.size()); },
        error, written);
}
