// SPDX-License-Identifier: MIT
#include "Imagemap.h"

#include "Clock.h"
#include "HtmlText.h"
#include "HttpDate.h"
#include "PathOps.h"
#include "StringTable.h"
#include "netlume/MapFile.h"
#include "netlume/Netlume.h"
#include "netlume/WebSocket.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
// The decimal value of a coordinate text, held within the 32-bit range.
int DecimalValue(const std::string& str) {
    // Text after the digits is ignored and text without a number gives 0, so "12abc" becomes 12.
    // The conversion runs in 64 bits and is then clamped: "5000000000" becomes 2147483647 instead
    // of wrapping.
    const long long v = std::strtoll(str.c_str(), nullptr, 10);
    return v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : static_cast<int>(v);
}

// A regular file opened for reading as a stream, or null.
std::FILE* RegularFileStream(int fd) {
    // Takes over fd: it is closed here on failure, or belongs to the returned stream. A descriptor
    // of -1 simply gives null, so callers need not test it first.
    struct stat st {};
    if (fd < 0)
        return nullptr;
    // The type is tested on the open descriptor, not on a path, so it is the type of the very file
    // that will be read.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    std::FILE* pFile = fdopen(fd, "r");
    if (!pFile)
        close(fd);
    return pFile;
}
} // namespace

// Splits the rest at the question mark: "shapes?10,20" gives the name "shapes" and the coordinates
// "10,20". The socket and the server are held by reference and must outlive this object.
CImagemap::CImagemap(CWEBSocket& socket, CNetlume& server, const std::string& strRest,
                     const std::string& strUrlPath, Opener opener)
    : m_socket(socket), m_server(server), m_opener(std::move(opener)),
      m_strMapName(GetField(strRest, 1, '?')), m_strCoordinates(GetField(strRest, 2, '?')),
      m_strUrlPath(strUrlPath) {}

void CImagemap::Run() {
    if (m_strMapName.empty()) {
        SendError(NetlumeString(IDS_MAP_NO_NAME));
        return;
    }
    const std::string x = GetField(m_strCoordinates, 1, ',');
    const std::string y = GetField(m_strCoordinates, 2, ',');
    // Catches a click such as "10" or "10," before conversion, where the missing part would
    // otherwise count as 0.
    if (x.empty() || y.empty()) {
        SendError(NetlumeString(IDS_MAP_NO_COORDINATE));
        return;
    }
    m_nX = DecimalValue(x);
    m_nY = DecimalValue(y);

    int fd = -1;
    // False means the error page has already gone out, so nothing more may be sent. A file that
    // could not be opened comes back as true with fd -1 and is reported below.
    if (!OpenMapFile(fd))
        return;
    std::FILE* pFile = RegularFileStream(fd);
    if (!pFile) {
        // The path comes from the request and SendError inserts its message as markup, so it has
        // to be escaped here.
        SendError("The mapfile " + HtmlEscaped(m_strUrlPath) + " could not be opened.");
        return;
    }
    const CMapFile::SResult result = CMapFile::Resolve(pFile, m_nX, m_nY);
    std::fclose(pFile);
    switch (result.eOutcome) {
    case CMapFile::MAP_REDIRECT:
        SendRedirect(result.strUrl);
        break;
    case CMapFile::MAP_NO_Y:
        SendError(NetlumeString(IDS_MAP_NO_Y));
        break;
    case CMapFile::MAP_NO_DEFAULT:
        SendError(NetlumeString(IDS_MAP_NO_DEFAULT));
        break;
    }
}

bool CImagemap::OpenMapFile(int& fd) {
    // A name with ".map" anywhere in it is resolved as a URL path, "docs/a.map" as "/docs/a.map";
    // other names are looked up in the configuration file.
    if (m_strMapName.find(".map") != std::string::npos) {
        CPathTable& table = *m_server.GetPathTablePtr();
        const std::string url = "/" + m_strMapName;
        const SResolvedPath resolved =
            m_server.UseAliases() ? table.Resolve(url) : table.ResolvePlain(url);
        m_strMapPath = resolved.strFullPath;
        fd = m_opener(table.BaseDescriptor(resolved.strBase), resolved.strRelative);
        return true;
    }

    m_strConfigPath = JoinPath(m_server.GetMapConfFullPath(), m_server.GetImagemapConfName().empty()
                                                                  ? NetlumeString(IDS_IMAGEMAP_CNF)
                                                                  : m_server.GetImagemapConfName());
    struct stat st {};
    if (stat(m_strConfigPath.c_str(), &st) != 0) {
        SendError(NetlumeString(IDS_MAP_NO_CONFIG));
        return false;
    }
    // Anything but a regular file is not opened, since opening a pipe could block. The "e" keeps
    // the descriptor from passing to programs this process executes.
    std::FILE* pConfig = S_ISREG(st.st_mode) ? std::fopen(m_strConfigPath.c_str(), "re") : nullptr;
    std::string file;
    // A configuration that could not be opened counts as an unknown name; only a failing stat
    // gives the page about the missing configuration.
    const bool bFound = pConfig && CMapConfig::FindMapFile(pConfig, m_strMapName, file);
    if (pConfig)
        std::fclose(pConfig);
    if (!bFound) {
        SendError(NetlumeString(IDS_MAP_NAME_UNKNOWN));
        return false;
    }

    // The configuration names files beneath the map directory only.
    const std::string directory = m_server.GetMapDirFullPath();
    m_strMapPath = directory + "/" + file;
    // O_PATH is enough because the descriptor only serves as the base for the opener.
    const int dirFd =
        open(directory.empty() ? "/" : directory.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // fd is still the caller's -1 here, which Run turns into its page about the unopened file.
    if (dirFd < 0)
        return true;
    fd = file.empty() ? -1 : m_opener(dirFd, file);
    close(dirFd);
    return true;
}

void CImagemap::SendRedirect(const std::string& strTarget) {
    std::string url;
    // A target with a colon is taken as a complete URL and sent unchanged; "pages/a.htm" gets the
    // scheme and authority of this server in front.
    if (strTarget.find(':') != std::string::npos) {
        url = strTarget;
    } else {
        url = JoinPath(std::string(m_server.IsSecure() ? "https://" : "http://") +
                           RedirectAuthority(m_strHostHeader, m_server.GetServerName(),
                                             m_server.GetServerPort(), true),
                       strTarget);
        // Map files may write paths with backslashes: "pages\a.htm" goes out as "pages/a.htm".
        for (char& c : url)
            if (c == '\\')
                c = '/';
    }
    std::string answer = NetlumeString(IDS_STATUS_302);
    answer += "\n";
    answer += NetlumeString(IDS_MIME_VERSION);
    answer += "\n";
    answer += NetlumeString(IDS_SERVER);
    answer += "\nDate: " + FormatDateLine(m_server.Clock().Now()) + "\n";
    answer += "Location: " + url + "\n";
    answer += NetlumeString(IDS_CONTENT_TYPE_HTML);
    answer += "\n\n";
    // The header is already closed by its blank line, so a HEAD gets the same header as a GET and
    // stops here.
    if (m_bHeadOnly) {
        m_socket.SendString(answer);
        return;
    }
    answer += NetlumeString(IDS_REDIRECT_HEAD);
    answer += url;
    answer += NetlumeString(IDS_REDIRECT_MIDDLE);
    answer += NetlumeString(IDS_REDIRECT_TAIL);
    answer += "\n";
    m_socket.SendString(answer);
}

// The message goes into the page as HTML; callers escape what came from the client.
void CImagemap::SendError(const std::string& strMessage) {
    std::string page = NetlumeString(IDS_STATUS_200);
    page += "\n";
    page += NetlumeString(IDS_MIME_VERSION);
    page += "\n";
    page += NetlumeString(IDS_SERVER);
    page += "\nContent-type: text/html\n\n";
    if (m_bHeadOnly) {
        m_socket.SendString(page);
        return;
    }
    page += "<title>Mapping Server Error</title>\n";
    page += "<h1>Mapping Server Error</h1><hr>\n";
    page += "This server encountered an error:\n";
    page += "<P><B>" + strMessage + "</B>\n";
    const std::string admin = m_server.GetAdminEmailAddr();
    if (!admin.empty())
        page += "<hr>Contact <a href=\"mailto:" + admin + "\">" + admin +
                "</a> if you suspect a problem with the WEB server at this site.\n";
    m_socket.SendString(page);
}
