// SPDX-License-Identifier: GPL-3.0-or-later
#include "GrabFileWriter.h"

#include "AtomicFile.h"
#include "FileIo.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Runs a producer against the descriptor ReplaceFile hands out, so pieces go to the file as they
// are made, and tells an encoding failure from a write failure by whether the sink recorded an
// errno. On success it can return a stamp of the new file, by which a caller can later tell
// whether the name still leads to that file unchanged. A finished byte buffer takes the same path
// as a single piece.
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

} // namespace

bool SFileStamp::Of(const std::string& path, SFileStamp& stamp) {
    struct stat st {};
    // stat follows symbolic links, so the stamp is the target's. On false the caller's stamp keeps
    // its old value.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp = StampOf(st);
    return true;
}

bool CGrabFileWriter::Write(const std::string& path, const Producer& produce, std::string& error,
                            SFileStamp* written) {
    // Made again every capture: swapped into place without a forced write-out.
    SReplaceOptions options;
    options.durability = EDurability::Scratch;
    options.newFileMode = 0644;
    struct stat st {};
    bool bEncoded = true;
    const bool ok = ReplaceFile(
        path,
        [&](int fd) {
            int writeErrno = 0;
            const Sink sink = [&](const uint8_t* data, size_t size) {
                if (WriteAll(fd, data, size))
                    return true;
                // Saved at once, since whatever the producer does before it returns may overwrite
                // errno.
                writeErrno = errno;
                return false;
            };
            if (!produce(sink)) {
                // No recorded errno means the producer itself gave up; EINVAL then only serves as
                // a non-zero result.
                bEncoded = writeErrno != 0;
                return writeErrno ? writeErrno : EINVAL;
            }
            return ::fstat(fd, &st) == 0 ? 0 : errno;
        },
        options, error);
    if (!ok) {
        if (!bEncoded)
            error = "encoding failed";
        return false;
    }
    // The rename sets the change time: the stamp is taken after it, and only
    // while the name still leads to the file just written.
    if (written) {
        SFileStamp now;
        // Device and inode survive a rename, so a mismatch means another file has taken the name
        // since; the stamp then goes back to size -1.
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
    // An empty buffer never reaches the sink, so it ends as "encoding failed".
    return Write(
        path, [&](const Sink& sink) { return !bytes.empty() && sink(bytes.data(), bytes.size()); },
        error, written);
}
