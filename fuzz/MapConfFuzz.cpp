// SPDX-License-Identifier: MIT
// Input: the map name up to the first line feed, then the configuration.
// The stream and the text readers must agree.
#include "netlume/MapFile.h"

#include <cstdint>
#include <cstdio>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t lf = input.find('\n');
    if (lf == std::string::npos)
        return 0;
    const std::string name = input.substr(0, lf);
    const std::string config = input.substr(lf + 1);
    std::string fromText;
    const bool bText = CMapConfig::FindMapFile(config, name, fromText);
    if (!config.empty()) {
        std::FILE* pFile = fmemopen(const_cast<char*>(config.data()), config.size(), "r");
        if (pFile) {
            std::string fromFile;
            const bool bFile = CMapConfig::FindMapFile(pFile, name, fromFile);
            std::fclose(pFile);
            if (bFile != bText || fromFile != fromText)
                __builtin_trap();
        }
    }
    return 0;
}
