// SPDX-License-Identifier: GPL-3.0-or-later
#include "PathUtil.h"

namespace {

// Joins and splits paths purely as text, without touching the file system. The getters all go
// through SplitPath, which cuts at the last '/' and then at the last dot of the name, and differ
// only in how they treat an empty base or a bare dot. A backslash counts as a separator in
// JoinPath alone.
bool IsJoinSeparator(char ch) {
    return ch == '/' || ch == '\\';
}

struct SSplitPath {
    std::string strDirectory; // ends in '/' when not empty
    std::string strBase;
    std::string strExtension; // with its dot, or empty
};

// The three parts joined again give the input: "a/b/pic.tar.gz" becomes "a/b/", "pic.tar" and
// ".gz". The dot is sought in the name only, so one in a directory name is ignored.
SSplitPath SplitPath(const std::string& strPath) {
    SSplitPath split;
    size_t nameStart = strPath.find_last_of('/');
    nameStart = nameStart == std::string::npos ? 0 : nameStart + 1;
    split.strDirectory = strPath.substr(0, nameStart);
    std::string strName = strPath.substr(nameStart);
    size_t dot = strName.find_last_of('.');
    if (dot == std::string::npos) {
        split.strBase = strName;
    } else {
        split.strBase = strName.substr(0, dot);
        split.strExtension = strName.substr(dot);
    }
    return split;
}

} // namespace

std::string JoinPath(const std::string& strPath, const std::string& strName) {
    // Also guards the front() call below, which needs a non-empty name.
    if (strName.empty())
        return strPath;
    bool bPathEnds = !strPath.empty() && IsJoinSeparator(strPath.back());
    if (!bPathEnds && !IsJoinSeparator(strName.front()))
        return strPath + '/' + strName;
    return strPath + strName;
}

std::string GetFileExtension(const std::string& strPath) {
    SSplitPath split = SplitPath(strPath);
    return split.strExtension.size() > 1 ? split.strExtension.substr(1) : std::string();
}

std::string GetFileNameOnly(const std::string& strPath) {
    SSplitPath split = SplitPath(strPath);
    // For "pic." the extension is the dot alone, and the result is "pic".
    if (split.strExtension.size() > 1)
        return split.strBase + split.strExtension;
    return split.strBase;
}

std::string GetDirectoryPart(const std::string& strPath) {
    return SplitPath(strPath).strDirectory;
}

std::string GetBaseName(const std::string& strPath) {
    SSplitPath split = SplitPath(strPath);
    return split.strBase.empty() ? split.strExtension : split.strBase;
}
