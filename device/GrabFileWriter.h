// Writes the grab file through a temporary name in the same directory and a
// rename, so a reader sees the old picture or the new one, never half a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class CGrabFileWriter {
public:
    // False with the reason in `error`; the old file is then untouched.
    static bool Write(const std::string& path, const std::vector<uint8_t>& bytes,
                      std::string& error);
};
