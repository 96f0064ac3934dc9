// SPDX-License-Identifier: GPL-3.0-or-later
// Small helpers shared by the device tests: a scratch directory, reading a
// file back, and the header of a BMP file.
#pragma once

#include "TempDir.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// A scratch directory where dir / "name" is a path inside it.
class CScratchDir : public CTempDir {
public:
    CScratchDir() : CTempDir("devtest") {}
    std::string operator/(const std::string& name) const { return Path(name); }
};

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct SBmpHeader {
    bool valid = false;
    int32_t width = 0, height = 0;
    uint16_t bitsPerPixel = 0;
};

// Checks the parts of a BMP file that readers rely on: signature, an
// uncompressed pixel array at the stated offset, and a file just large
// enough for its padded rows.
inline SBmpHeader ReadBmpHeader(const std::vector<uint8_t>& f) {
    auto u16 = [&](size_t o) { return static_cast<uint16_t>(f[o] | f[o + 1] << 8); };
    auto u32 = [&](size_t o) {
        return static_cast<uint32_t>(f[o] | f[o + 1] << 8 | f[o + 2] << 16 |
                                     uint32_t{f[o + 3]} << 24);
    };
    SBmpHeader h;
    if (f.size() < 54 || f[0] != 'B' || f[1] != 'M')
        return h;
    h.width = static_cast<int32_t>(u32(18));
    h.height = static_cast<int32_t>(u32(22));
    h.bitsPerPixel = u16(28);
    const size_t stride = (static_cast<size_t>(h.width) * 3 + 3) / 4 * 4;
    h.valid = u32(30) == 0 && h.width > 0 && h.height > 0 &&
              f.size() >= u32(10) + stride * static_cast<size_t>(h.height);
    return h;
}
