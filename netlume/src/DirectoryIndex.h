// SPDX-License-Identifier: MIT
// The listing of a directory without a default document: one preformatted
// line per file with its name (a link for HTML documents), last write time,
// size in kilobytes and a description by file type.
#pragma once

#include <ctime>
#include <functional>
#include <string>

class CWEBSocket;

class CDirectoryIndex {
public:
    // Opens a path relative to the directory's base (the root or alias it
    // lies beneath) without leaving it: -1 with errno when it cannot.
    using Opener = std::function<int(const std::string& strRelative)>;

    // strUrlPath is the requested URL path the links start with; the
    // directory is read through nDirectoryFd alone (taken over), found as
    // strRelative beneath its base. A symbolic link is followed only as far
    // as opener reaches: one leading outside is left out.
    CDirectoryIndex(CWEBSocket& socket, const std::string& strUrlPath,
                    const std::string& strDirectory, int nDirectoryFd,
                    const std::string& strRelative, Opener opener);
    ~CDirectoryIndex();
    CDirectoryIndex(const CDirectoryIndex&) = delete;
    CDirectoryIndex& operator=(const CDirectoryIndex&) = delete;

    // The page body; the caller has sent the header block.
    void Send();

    // The description of a file type by its extension; empty when unknown.
    static std::string Description(const std::string& strExtension);
    // One listing line of a file; nLongest is the longest name in the
    // directory.
    static std::string EntryLine(const std::string& strName, const std::string& strUrlPath,
                                 long long nSize, std::time_t tModified, int nLongest);

private:
    void Add(const std::string& strLine);
    void Flush();
    // The status of an entry, a link's target as seen beneath the base; 1
    // when known, 0 when not (the entry still counts), -1 for a link that
    // leads outside (left out).
    int EntryStatus(int nDirFd, const char* pName, struct stat& st) const;

    CWEBSocket& m_socket;
    std::string m_strUrlPath;
    std::string m_strDirectory;
    int m_nDirectoryFd;
    std::string m_strRelative;
    Opener m_opener;
    int m_nLongestName = 0;
    std::string m_strPending;
};
