// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the grab file through a temporary name in the same directory and a
// rename, so a reader sees the old picture or the new one, never half a file.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Which file a name stands for and whether it changed: device and inode
// (the file behind the name), size, and the modification and change times.
struct SFileStamp {
    uint64_t dev = 0, ino = 0;
    int64_t size = -1;
    int64_t mtimeSec = 0, mtimeNsec = 0, ctimeSec = 0, ctimeNsec = 0;

    bool operator==(const SFileStamp&) const = default;
    // False when there is no such file.
    static bool Of(const std::string& path, SFileStamp& stamp);
};

class CGrabFileWriter {
public:
    // Takes the next piece of the file; false when it could not be written.
    using Sink = std::function<bool(const uint8_t* data, size_t size)>;
    // Hands the whole file to the sink; false when it stopped early.
    using Producer = std::function<bool(const Sink& sink)>;

    // False with the reason in `error`; the old file is then untouched.
    // `written`, when given, receives the stamp of the new file.
    static bool Write(const std::string& path, const Producer& produce, std::string& error,
                      SFileStamp* written = nullptr);
    static bool Write(const std::string& path, const std::vector<uint8_t>& bytes,
                      std::string& error, SFileStamp* written = nullptr);
};
