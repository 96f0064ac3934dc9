// SPDX-License-Identifier: MIT
// CGI and image-map routing of GET and HEAD, and POST. Programs run only for
// POST; a GET or HEAD of a program sends its record and closes without data.
#include "CGIProcess.h"
#include "Conversation.h"
#include "Imagemap.h"
#include "PathOps.h"
#include "netlume/Netlume.h"
#include "netlume/WebSocket.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

void CWEBConversation::RouteCGI(const std::string& strUrl) {
    const std::string url = !strUrl.empty() && strUrl[0] == '/' ? strUrl.substr(1) : strUrl;
    const std::string directory = GetField(url, 1, '/');
    std::string program = GetField(url, 2, '/');
    const size_t restStart = directory.size() + 1 + program.size() + 1;
    std::string rest = restStart < url.size() ? url.substr(restStart) : std::string();
    const size_t q = program.find('?');
    if (q != std::string::npos) {
        rest = program.substr(q + 1);
        program = program.substr(0, q);
    }
    CInformation info;
    info.m_strProgram = program;
    info.m_strQuery = m_strUrlQuery;
    if (EqualsNoCase(program, "imagemap") && m_server.InternalImagemap()) {
        info.m_nType = INFO_IMAGEMAP;
        m_server.SendInfo(info);
        SendImagemap(strUrl.substr(0, strUrl.find('?')), rest);
        return;
    }
    info.m_nType = INFO_CGI_REQUEST;
    m_server.SendInfo(info);
}

void CWEBConversation::SendImagemap(const std::string& strUrlPath, const std::string& strRest) {
    CImagemap map(m_socket, m_server, strRest, strUrlPath,
                  [this](int nBaseFd, const std::string& strRelative) {
                      return OpenBeneath(nBaseFd, strRelative, O_RDONLY);
                  });
    map.SetHostHeader(m_request.m_strHost);
    map.SetHeadOnly(m_bHead != 0);
    map.Run();
}

void CWEBConversation::HandlePost() {
    const std::string url = GetField(m_request.m_strRequestLine, 2, ' ');
    const std::string path = url.substr(0, url.find('?'));
    const std::string first =
        GetField(!path.empty() && path[0] == '/' ? path.substr(1) : path, 1, '/');
    if (first.empty() ||
        (first != m_server.GetCGIBinDirectory() && first != m_server.GetCGIWinBinDirectory())) {
        SendNotFound();
        return;
    }
    CPathTable& table = *m_server.GetPathTablePtr();
    const SResolvedPath resolved =
        m_server.UseAliases() ? table.Resolve(path) : table.ResolvePlain(path);
    // Only a regular file beneath the root or an alias directory is run.
    // Opened once: the descriptor is what runs, so a link changed meanwhile
    // cannot lead anywhere else.
    // (Readable where it may be: an interpreter reads the script from it.)
    const int base = table.BaseDescriptor(resolved.strBase);
    int fd = OpenBeneath(base, resolved.strRelative, O_RDONLY);
    if (fd < 0 && errno == EACCES)
        fd = OpenBeneath(base, resolved.strRelative, O_PATH);
    struct stat st {};
    const bool bFile = fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!bFile) {
        if (fd >= 0)
            close(fd);
        SendNotFound();
        return;
    }
    m_strScriptPath = resolved.strFullPath;
    CCGIProcess process(m_strScriptPath, fd, m_server, m_socket, m_request, m_strUser);
    process.Run();
}
