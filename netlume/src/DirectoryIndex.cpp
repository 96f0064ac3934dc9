// SPDX-License-Identifier: MIT
#include "DirectoryIndex.h"

#include "Conversation.h"
#include "HtmlText.h"
#include "LocalTimeFormat.h"
#include "PathOps.h"
#include "StringTable.h"
#include "netlume/WebSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// Builds the HTML listing of a directory and sends it in blocks. SendDirectoryIndex passes a
// duplicate of the open directory and a callback that opens paths beneath the base. Send then
// reads the directory twice, first for the longest name and then for the lines, which EntryLine
// formats and Add collects until Flush sends them. Symbolic links are resolved through the
// callback, so that it decides which targets may be listed.
struct STypeEntry {
    const char* pKey;
    const char* pDescription;
};

// First match wins; every key is compared over three characters except "au".
constexpr STypeEntry kTypes[] = {
    {"htm", "HTML document"}, {"gif", "GIF image"},        {"bmp", "Windows bitmap image"},
    {"tif", "TIFF image"},    {"pcx", "PCX image"},        {"jpg", "JPEG image"},
    {"png", "PNG image"},     {"zip", "PkZIP file"},       {"doc", "Word for Windows"},
    {"au", "Audio file"},     {"wav", "WAV audio file"},   {"mpg", "MPEG audio file"},
    {"txt", "Text file"},     {"ini", "Windows INI file"}, {"ani", "Windows animated cursor"},
    {"exe", "Program"},       {"dll", "Windows DLL"},      {"scr", "Windows screen saver"},
    {"ttf", "Truetype font"},
};

// Lines are gathered up to this size, so a long listing needs few sends and is not held in memory
// whole.
constexpr size_t kFlushBytes = 16384;

bool IsHtml(const std::string& strExtension) {
    return StartsWithNoCase(strExtension, "htm");
}

// A negative count gives no spaces. That happens when a name is longer than the column, for
// instance a file created between the two passes.
std::string Padding(int nCount) {
    return std::string(nCount > 0 ? nCount : 0, ' ');
}
} // namespace

CDirectoryIndex::CDirectoryIndex(CWEBSocket& socket, const std::string& strUrlPath,
                                 const std::string& strDirectory, int nDirectoryFd,
                                 const std::string& strRelative, Opener opener)
    : m_socket(socket), m_strUrlPath(strUrlPath), m_strDirectory(strDirectory),
      m_nDirectoryFd(nDirectoryFd), m_strRelative(strRelative), m_opener(std::move(opener)) {}

// Closes the descriptor only if Send has not handed it to a directory stream; -1 marks that it
// has, or that there never was one.
CDirectoryIndex::~CDirectoryIndex() {
    if (m_nDirectoryFd >= 0)
        close(m_nDirectoryFd);
}

// Returns 1 when st is filled, 0 when the status cannot be read, and -1 when the entry must be
// left out of the listing and the count. The link itself is examined first, so its target is
// reached only through m_opener.
int CDirectoryIndex::EntryStatus(int nDirFd, const char* pName, struct stat& st) const {
    if (fstatat(nDirFd, pName, &st, AT_SYMLINK_NOFOLLOW) != 0)
        return 0;
    if (!S_ISLNK(st.st_mode))
        return 1;
    // The opener takes paths relative to the base, not to this directory: "a" in "docs" becomes
    // "docs/a", and in the base itself stays "a".
    const int fd = m_opener(m_strRelative.empty() ? std::string(pName)
                                                  : m_strRelative + "/" + pName);
    // errno must be read before another call can change it. EXDEV and ELOOP mean the opener
    // refused to follow the link; other errors, such as a missing target, still let the entry
    // count.
    if (fd < 0)
        return errno == EXDEV || errno == ELOOP ? -1 : 0;
    const bool bStat = fstat(fd, &st) == 0;
    close(fd);
    return bStat ? 1 : 0;
}

std::string CDirectoryIndex::Description(const std::string& strExtension) {
    for (const STypeEntry& t : kTypes) {
        // The third character of "au" is its terminating zero, so two characters are compared. The
        // keys are prefixes: "html" matches "htm", but "jpeg" does not match "jpg" and gets no
        // description.
        const size_t n = t.pKey[2] ? 3 : 2;
        if (strncasecmp(strExtension.c_str(), t.pKey, n) == 0)
            return IsHtml(strExtension) ? std::string(t.pDescription) + " " : t.pDescription;
    }
    return {};
}

std::string CDirectoryIndex::EntryLine(const std::string& strName, const std::string& strUrlPath,
                                       long long nSize, std::time_t tModified, int nLongest) {
    const std::string extension = PathExtension(strName);
    // Measured on the raw name, since an escaped "&" takes several bytes but shows as one
    // character. "a&b.txt" with a longest name of 12 gets 5 spaces.
    const std::string padding = Padding(nLongest - static_cast<int>(strName.size()));
    std::string name;
    if (IsHtml(extension)) {
        std::string target = JoinPath(strUrlPath, strName);
        for (char& c : target)
            if (c == '\\')
                c = '/';
        name = "<A HREF=\"" + HtmlEscaped(target) + "\">" + HtmlEscaped(strName) + "</A>" + padding;
    } else {
        name = HtmlEscaped(strName) + padding;
    }
    const std::string date = FormatLocalTime("%d-%b-%y %H:%M", LocalTimeOf(tModified));
    // Rounds down but never below 1K: 0 and 2047 bytes both show as "1K", 2048 as "2K".
    const std::string size = (nSize >= 1024 ? std::to_string(nSize / 1024) : "1") + "K";
    char sizeColumn[32];
    std::snprintf(sizeColumn, sizeof sizeColumn, "%6s", size.c_str());
    return "  " + name + "  " + date + "  " + sizeColumn + "  " + Description(extension);
}

void CDirectoryIndex::Add(const std::string& strLine) {
    m_strPending += strLine;
    m_strPending += '\n';
    if (m_strPending.size() >= kFlushBytes)
        Flush();
}

void CDirectoryIndex::Flush() {
    if (!m_strPending.empty())
        m_socket.SendString(m_strPending);
    m_strPending.clear();
}

void CDirectoryIndex::Send() {
    // Matches two dots anywhere, so a directory named "a..b" is refused as well.
    if (m_strDirectory.find("..") != std::string::npos) {
        m_socket.SendHTMLString(IDS_DOTDOT_REFUSAL);
        return;
    }
    Add(NetlumeString(IDS_INDEX_HEAD));

    // Two passes: the name column's width needs every name first. The
    // directory is the one opened beneath the root, whatever its name now
    // stands for.
    DIR* dir = m_nDirectoryFd >= 0 ? fdopendir(m_nDirectoryFd) : nullptr;
    if (dir)
        m_nDirectoryFd = -1; // closed with the stream
    m_nLongestName = 0;
    if (dir) {
        while (const dirent* e = readdir(dir))
            m_nLongestName = std::max(m_nLongestName, static_cast<int>(std::strlen(e->d_name)));
        // Without this the second pass would start at the end and list nothing.
        rewinddir(dir);
    }

    char columns[64];
    std::snprintf(columns, sizeof columns, "  %-16s  %6s  %s%c<HR>", "Last Modified", "Size",
                  "Description", '\n');
    // The heading's own four letters come off the padding: a longest name of 12 leaves 8 spaces.
    Add(" Name" + Padding(m_nLongestName - 4) + columns);

    int count = 0;
    if (dir) {
        const int dfd = dirfd(dir);
        while (const dirent* e = readdir(dir)) {
            struct stat st {};
            const int nStatus = EntryStatus(dfd, e->d_name, st);
            if (nStatus < 0)
                continue;
            const bool bStat = nStatus > 0;
            // Without a status the type from readdir decides. The entries "." and ".." are
            // directories and drop out here.
            const bool bDirectory = bStat ? S_ISDIR(st.st_mode) : e->d_type == DT_DIR;
            if (bDirectory)
                continue;
            // A file whose status cannot be read still counts, without a line.
            if (bStat)
                Add(EntryLine(e->d_name, m_strUrlPath, st.st_size, st.st_mtime, m_nLongestName));
            ++count;
        }
        closedir(dir);
    }
    Add("<HR><BR>" + std::to_string(count) + " Files");
    Add(NetlumeString(IDS_INDEX_TAIL));
    Flush();
}

void CWEBConversation::SendDirectoryIndex(const std::string& strDirectory, int nDirectoryFd,
                                          int nBaseFd, const std::string& strRelative) {
    // dup gives the index a descriptor of its own to close, while the caller keeps nDirectoryFd.
    // Both share one read position, so the listing moves the caller's too. If dup fails, the index
    // gets -1 and sends a page with 0 files.
    CDirectoryIndex index(m_socket, m_strRequestedPath, strDirectory, dup(nDirectoryFd),
                          strRelative, [this, nBaseFd](const std::string& strPath) {
                              // O_PATH is enough for fstat and needs no read permission on the
                              // target.
                              return OpenBeneath(nBaseFd, strPath, O_PATH);
                          });
    index.Send();
}
