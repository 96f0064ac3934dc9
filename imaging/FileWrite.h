// Writing a whole file so that readers never meet half of it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// How the new file takes the old one's place; readers see one step either way.
enum class EReplace {
    // A plain rename, after which some file systems start writing the new
    // file out at once, their guard for files nobody flushes.
    Kept,
    // The two names swapped and the old file deleted, without that write-out:
    // for a scratch file that a flushed copy follows.
    Scratch,
};

// Writes the bytes to a new file next to strPath and moves it over strPath.
// On failure (no directory, no permission, disk full, a folder in the way)
// strPath keeps its old content, nothing is left behind and strError says why.
bool WriteFileReplacing(const std::string& strPath, const uint8_t* pData, size_t nSize,
                        std::string& strError, EReplace how = EReplace::Kept);
