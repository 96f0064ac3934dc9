// SPDX-License-Identifier: MIT
// Input: four bytes of click position (two signed 16-bit values), then the
// map file. The stream and the text readers must agree.
#include "netlume/MapFile.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    int16_t x, y;
    std::memcpy(&x, data, 2);
    std::memcpy(&y, data + 2, 2);
    const std::string map(reinterpret_cast<const char*>(data + 4), size - 4);
    const CMapFile::SResult fromText = CMapFile::Resolve(map, x, y);
    if (!map.empty()) {
        std::FILE* pFile = fmemopen(const_cast<char*>(map.data()), map.size(), "r");
        if (pFile) {
            const CMapFile::SResult fromFile = CMapFile::Resolve(pFile, x, y);
            std::fclose(pFile);
            if (fromFile.eOutcome != fromText.eOutcome || fromFile.strUrl != fromText.strUrl)
                __builtin_trap();
        }
    }
    if (fromText.eOutcome == CMapFile::MAP_REDIRECT && fromText.strUrl.empty())
        __builtin_trap();
    return 0;
}
