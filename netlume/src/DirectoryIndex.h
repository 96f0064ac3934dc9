// The listing of a directory without a default document: one preformatted
// line per file with its name (a link for HTML documents), last write time,
// size in kilobytes and a description by file type.
#pragma once

#include <ctime>
#include <string>

class CWEBSocket;

class CDirectoryIndex {
public:
    // strUrlPath is the requested URL path the links start with.
    CDirectoryIndex(CWEBSocket& socket, const std::string& strUrlPath,
                    const std::string& strDirectory);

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

    CWEBSocket& m_socket;
    std::string m_strUrlPath;
    std::string m_strDirectory;
    int m_nLongestName = 0;
    std::string m_strPending;
};
