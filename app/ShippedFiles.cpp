// SPDX-License-Identifier: GPL-3.0-or-later
#include "ShippedFiles.h"

#include <filesystem>
#include <system_error>

// Locates the file from the running executable, not the current directory: for /usr/bin/pictova it
// looks in /usr/share/pictova, and a failed lookup gives an empty string.
std::string ShippedDataFile(const std::string& strName) {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec)
        return {};
    const std::filesystem::path shipped =
        exe.parent_path().parent_path() / "share" / "pictova" / strName;
    return std::filesystem::is_regular_file(shipped, ec) ? shipped.string() : std::string();
}
