// SPDX-License-Identifier: GPL-3.0-or-later
#include "ScratchDirectory.h"

#include "PathUtil.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace {

// A profile name as one safe path component: catalogue names may hold any
// character.
std::string ComponentOf(const std::string& strProfile) {
    std::string out;
    // Works byte by byte: "Front/Door 1" becomes "Front_Door_1", and a letter of two UTF-8 bytes
    // becomes two underscores.
    for (const char c : strProfile) {
        const bool bPlain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                            (c >= '0' && c <= '9') || std::strchr("._-()", c) != nullptr;
        out += bPlain ? c : '_';
    }
    // An empty name or "." would mean the parent itself and ".." the directory above it; the
    // prefix turns them into "_", "_." and "_..".
    if (out.empty() || out == "." || out == "..")
        out = "_" + out;
    return out;
}

bool MakeDirectory(const std::string& strDir, std::string* pstrError) {
    // A directory left by an earlier run is accepted with the mode it has, but a plain file of
    // that name is an error.
    if (::mkdir(strDir.c_str(), 0700) == 0 || errno == EEXIST) {
        struct stat st {};
        if (::stat(strDir.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            return true;
        *pstrError = strDir + ": not a directory";
        return false;
    }
    *pstrError = strDir + ": " + std::strerror(errno);
    return false;
}

} // namespace

std::string MakeScratchDirectory(const std::string& strProgramDir, const std::string& strProfile,
                                 std::string* pstrError) {
    const std::string strParent = JoinPath(strProgramDir, "scratch");
    const std::string strDir = JoinPath(strParent, ComponentOf(strProfile));
    // The parent comes first, since mkdir makes one level at a time; the first failure ends the
    // test and leaves its text in *pstrError.
    if (!MakeDirectory(strParent, pstrError) || !MakeDirectory(strDir, pstrError))
        return {};
    return strDir + "/";
}
