// SPDX-License-Identifier: MIT
#include "Conversation.h"

#include "ConnectionThreads.h"
#include "PathOps.h"
#include "StringTable.h"
#include "netlume/Netlume.h"
#include "netlume/WebSocket.h"

#include <algorithm>
#include <exception>

CWEBConversation::CWEBConversation(CWEBSocket& socket)
    : m_socket(socket), m_server(*socket.GetNetlumePtr()) {
    m_socket.Trace("CWEBConversation: constructing\n", 2);
}

CWEBConversation::~CWEBConversation() {
    m_socket.Trace("CWEBConversation: destructing\n", 2);
}

void CWEBConversation::Run() {
    try {
        CLineReader& reader = m_socket.Reader();
        // The whole header must arrive in time, so a client dribbling bytes
        // cannot hold the thread for ever; the time it spent parked counts.
        if (m_socket.HasAcceptTick())
            reader.SetDeadline(&m_server.Clock(), m_server.GetHeaderTimeout(),
                               m_socket.AcceptTick());
        else
            reader.SetDeadline(&m_server.Clock(), m_server.GetHeaderTimeout());
        m_request.Read(reader);
        reader.SetDeadline(nullptr, 0);
        SelectMethod();
    } catch (const std::exception& e) {
        m_socket.Trace(std::string("CWEBConversation: request abandoned: ") + e.what() + "\n", 0);
    }
}

bool CWEBConversation::MayHaveBody() const {
    return m_request.m_nContentLength != 0 ||
           !(EqualsNoCase(m_strMethod, "GET") || EqualsNoCase(m_strMethod, "HEAD"));
}

void CWEBConversation::SelectMethod() {
    const std::string& line = m_request.m_strRequestLine;
    m_strMethod = GetField(line, 1, ' ');
    // Every answer to a HEAD, refusals and errors included, is its header alone.
    m_bHead = EqualsNoCase(m_strMethod, "HEAD") ? 1 : 0;
    const bool bKnown = EqualsNoCase(m_strMethod, "HEAD") || EqualsNoCase(m_strMethod, "GET") ||
                        EqualsNoCase(m_strMethod, "POST");
    if (bKnown && GetField(line, 2, ' ').find("..") != std::string::npos) {
        SendDotDotRefusal();
        return;
    }
    // No file name holds a zero byte: such a URL names nothing, and cut at
    // the zero it would name something else.
    if (bKnown && line.find('\0') != std::string::npos) {
        SendNotFound();
        return;
    }
    if (EqualsNoCase(m_strMethod, "HEAD") || EqualsNoCase(m_strMethod, "GET")) {
        RouteGetHead();
    } else if (EqualsNoCase(m_strMethod, "POST")) {
        HandlePost();
    } else {
        SendUnrecognizedMethod();
    }
}

void CWEBConversation::SendUnrecognizedMethod() {
    if (m_socket.SendHTMLString("HTTP/1.0 599 Unrecognized method request") < 0)
        m_socket.Trace("SelectMethod: Error while sending 599 message to the client.\n", 2);
}

void CWEBConversation::SendDotDotRefusal() {
    if (SendTypeHeader("htm") && !m_bHead)
        m_socket.SendHTMLString(IDS_DOTDOT_REFUSAL);
}

namespace {

// The path as the documents resolve it: repeated slashes and "." segments
// name the same file, so a handler's path cannot be passed by spelling it
// "//x" or "/./x" (".." is refused before any of this).
std::string CanonicalUrlPath(const std::string& strPath) {
    std::string out;
    size_t i = 0;
    while (i < strPath.size()) {
        if (strPath[i] == '/') {
            ++i;
            continue;
        }
        const size_t end = std::min(strPath.find('/', i), strPath.size());
        const std::string segment = strPath.substr(i, end - i);
        if (segment != ".")
            out += "/" + segment;
        i = end;
    }
    if (out.empty() || (strPath.size() > 1 && strPath.back() == '/'))
        out += "/";
    return out;
}

} // namespace

void CWEBConversation::RouteGetHead() {
    const std::string url = GetField(m_request.m_strRequestLine, 2, ' ');
    std::string path = url;
    const size_t q = url.find('?');
    if (q != std::string::npos) {
        path = url.substr(0, q);
        m_strUrlQuery = url.substr(q + 1);
    }
    if (PathHandler handler = m_server.FindPathHandler(CanonicalUrlPath(path))) {
        SHandlerRequest request;
        request.strMethod = m_strMethod;
        request.strPath = path;
        request.strQuery = m_strUrlQuery;
        request.pHeaders = &m_request;
        // A handler may hold its connection for long (a stream): others
        // accept meanwhile.
        const CConnectionThreads::CWaitScope waiting;
        handler(m_socket, request);
        return;
    }
    // URL paths keep '/' here: it is the local separator as well.
    const std::string first =
        GetField(path.size() && path[0] == '/' ? path.substr(1) : path, 1, '/');
    if (!first.empty() &&
        (first == m_server.GetCGIBinDirectory() || first == m_server.GetCGIWinBinDirectory())) {
        RouteCGI(url);
        return;
    }
    if (EqualsNoCase(path, "/~status")) {
        SendStatusPage(std::atoi(m_strUrlQuery.c_str()));
        return;
    }
    SendRequestedFile(path);
}

void CWEBConversation::SendInfoPath(int nType, const std::string& strPath) {
    if (!m_server.GetStatusInfoWnd())
        return;
    CInformation info;
    info.m_nType = nType;
    info.m_strPath = strPath;
    m_server.SendInfo(info);
}
