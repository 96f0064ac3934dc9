// SPDX-License-Identifier: GPL-3.0-or-later
// Whole-file reads and the one way a file is replaced: a new file is written
// next to the target and takes its place in one step, so readers (the web
// server, an upload, a browser) and a crash see the old file or the new one,
// never half of one.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// How durable the replacement is when ReplaceFile returns.
enum class EDurability {
    // The new file and its directory entry are flushed to disk: a power cut
    // after the return keeps the new content (profiles, published copies).
    Flushed,
    // A plain rename, nothing flushed; some file systems write such a file out
    // at once on their own, their guard for programs that never flush.
    Unflushed,
    // The two names are swapped and the old file deleted: one step for
    // readers without that write-out, for a file made again every capture.
    Scratch,
};

struct SReplaceOptions {
    EDurability durability = EDurability::Unflushed;
    // Permission bits of a new file (less the umask); an existing file keeps its own.
    unsigned newFileMode = 0666;
    // A symbolic link at the path: replace its target, not the link.
    bool bFollowLink = false;
    // Called with the attempt number (0, 1, ...) after a failed rename; true
    // to try again (after a pause of its own), false to give up.
    std::function<bool(int)> retryRename;
};

// Writes the new file through fill, which gets its descriptor and returns 0
// or the errno of its failure, and puts it in the place of path. On failure
// the old file is untouched, no temporary is left, errno holds the cause and
// reason says it (the system's text: "No space left on device").
bool ReplaceFile(const std::string& path, const std::function<int(int fd)>& fill,
                 const SReplaceOptions& options, std::string& reason);
// The same with the bytes in memory.
bool ReplaceFile(const std::string& path, const void* data, std::size_t size,
                 const SReplaceOptions& options, std::string& reason);

// The temporaries this process's ReplaceFile makes: ".Snap", the owner tag,
// eight hex digits and ".tmp", in the target's directory (dot-named, so
// listings and globs pass over them).
bool IsReplaceTemporary(const std::string& fileName);

// Replaces the file with text, flushed, following a link; error names the
// path and the cause ("Cannot write PATH: reason").
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error,
                         unsigned newFileMode = 0666);

// Reads the file into text. Returns 0, or the errno of the failure (ENOENT
// when it does not exist, EFBIG when it is larger than maxBytes).
int ReadWholeFile(const std::string& path, std::string& text, std::size_t maxBytes);

// Creates the directory and its missing parents. Returns 0 or an errno.
int MakeDirectories(const std::string& path, unsigned mode = 0777);
