// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemInfo.h"

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// /proc/mounts writes blanks, tabs, newlines and backslashes as \ooo.
std::string UnescapeMountField(const std::string& strField) {
    std::string strOut;
    for (size_t i = 0; i < strField.size(); ++i) {
        // Decodes a backslash only when three octal digits follow within the string; anything else
        // is copied unchanged. The first digit stops at 3 because \377 is 255, the largest byte.
        // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a blank.
        if (strField[i] == '\\' && i + 3 < strField.size() && strField[i + 1] >= '0' &&
            strField[i + 1] <= '3' && strField[i + 2] >= '0' && strField[i + 2] <= '7' &&
            strField[i + 3] >= '0' && strField[i + 3] <= '7') {
            strOut += static_cast<char>((strField[i + 1] - '0') * 64 + (strField[i + 2] - '0') * 8 +
                                        (strField[i + 3] - '0'));
            // Skips the three digits; the loop's own step then passes the backslash.
            i += 3;
        } else {
            strOut += strField[i];
        }
    }
    return strOut;
}

// stat follows symbolic links, so a link to a directory counts. Execute permission on a directory
// is the right to enter it, and access tests it for the real user.
bool IsEnterableDirectory(const std::string& strPath) {
    struct stat st {};
    return ::stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
           ::access(strPath.c_str(), X_OK) == 0;
}

} // namespace

// Matches the type exactly and with regard to case, so "fuse.portal" is left out while other
// "fuse." types are kept.
bool IsPseudoFileSystem(const std::string& strType) {
    static const char* const kPseudo[] = {
        "proc",       "sysfs",      "devtmpfs",  "devpts",      "tmpfs",
        "ramfs",      "cgroup",     "cgroup2",   "securityfs",  "pstore",
        "bpf",        "debugfs",    "tracefs",   "configfs",    "fusectl",
        "mqueue",     "hugetlbfs",  "autofs",    "binfmt_misc", "efivarfs",
        "nsfs",       "rpc_pipefs", "selinuxfs", "squashfs",    "fuse.gvfsd-fuse",
        "fuse.portal"};
    for (const char* pszType : kPseudo) {
        if (strType == pszType)
            return true;
    }
    return false;
}

// Returns mount points in the order of the text, each once. Lines with fewer than three fields are
// skipped, as are the pseudo file systems.
std::vector<std::string> ReadMountPoints(const std::string& strMountsText) {
    std::vector<std::string> arrPoints;
    std::istringstream in(strMountsText);
    std::string strLine;
    while (std::getline(in, strLine)) {
        std::istringstream fields(strLine);
        std::string strDevice, strPoint, strType;
        if (!(fields >> strDevice >> strPoint >> strType) || IsPseudoFileSystem(strType))
            continue;
        // Unescaping has to wait until the line is split: a decoded blank in a directory name
        // would otherwise end the field early. Duplicates are compared in the decoded form.
        strPoint = UnescapeMountField(strPoint);
        bool bSeen = false;
        for (const std::string& s : arrPoints)
            bSeen = bSeen || s == strPoint;
        if (!bSeen)
            arrPoints.push_back(strPoint);
    }
    return arrPoints;
}

// Each source is optional: a failed call leaves its fields at their defaults, and a mounts file
// that cannot be opened reads as empty text and gives no file systems.
SSystemFacts CollectSystemFacts(const std::string& strMountsFile) {
    SSystemFacts facts;
    utsname uts{};
    if (uname(&uts) == 0) {
        facts.strSystem = uts.sysname;
        facts.strRelease = uts.release;
        facts.strVersion = uts.version;
        facts.strMachine = uts.machine;
    }
    struct sysinfo si {};
    // freeram counts units of mem_unit bytes. The cast comes before the multiplication so that the
    // product is formed in 64 bits where unsigned long has only 32.
    if (sysinfo(&si) == 0)
        facts.nFreeMemoryKB = static_cast<uint64_t>(si.freeram) * si.mem_unit / 1024;

    std::ifstream in(strMountsFile);
    std::string strMounts((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& strPoint : ReadMountPoints(strMounts)) {
        if (!IsEnterableDirectory(strPoint))
            continue;
        SFileSystemSpace space;
        space.strMountPoint = strPoint;
        struct statvfs vfs {};
        if (statvfs(strPoint.c_str(), &vfs) == 0) {
            // Blocks free to an ordinary user, as a user's program would see.
            space.bAvailable = 1;
            // f_bavail is counted in f_frsize units, not f_bsize. With 262144 blocks of 4096 bytes
            // the result is 1048576 KB.
            space.nFreeKB = static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize / 1024;
        }
        // Added even when statvfs failed, so the report shows a line for that mount point too.
        facts.arrFileSystems.push_back(space);
    }
    return facts;
}

std::string FormatSystemInformation(const SSystemFacts& facts) {
    std::string strOut = "Version: " + facts.strSystem + " " + facts.strRelease + " " +
                         facts.strVersion + " " + facts.strMachine + "\r\n";
    // Holds only a number and fixed words: a 64-bit value has at most 20 digits. The mount point,
    // whose length is not bounded here, is appended to the string instead.
    char szLine[64];
    std::snprintf(szLine, sizeof szLine, "%" PRIu64 " KB", facts.nFreeMemoryKB);
    strOut += "Free Memory: " + std::string(szLine) + "\r\n";
    for (const SFileSystemSpace& space : facts.arrFileSystems) {
        strOut += "Free Disk Space: ";
        if (space.bAvailable) {
            std::snprintf(szLine, sizeof szLine, "%" PRIu64 " KB Free on ", space.nFreeKB);
            strOut += szLine + space.strMountPoint;
        } else {
            strOut += "Unavailable";
        }
        strOut += "\r\n";
    }
    return strOut;
}

std::string GetSystemInformation() {
    return FormatSystemInformation(CollectSystemFacts());
}
