// CGI and image-map routing of GET and HEAD, and POST. Programs run only for
// POST; a GET or HEAD of a program sends its record and closes without data.
#include "Conversation.h"
#include "PathOps.h"
#include "netlume/Netlume.h"
#include "netlume/WebSocket.h"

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
        SendImagemap(program, rest);
        return;
    }
    info.m_nType = INFO_CGI_REQUEST;
    m_server.SendInfo(info);
}

void CWEBConversation::SendImagemap(const std::string& strProgram, const std::string& strRest) {
    // Map files are read with the image-map support; nothing is sent yet.
    (void)strProgram;
    (void)strRest;
}

void CWEBConversation::HandlePost() {
    // The CGI gateway reads the body and runs the program; until it exists
    // a POST is closed without an answer.
}
