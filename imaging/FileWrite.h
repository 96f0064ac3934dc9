// Writing a whole file so that readers never meet half of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Writes the bytes to a new file next to strPath and renames it over
// strPath. On failure (no directory, no permission, disk full) strPath keeps
// its old content, nothing is left behind and strError says why.
bool WriteFileReplacing(const std::string& strPath, const uint8_t* pData, size_t nSize,
                        std::string& strError);
