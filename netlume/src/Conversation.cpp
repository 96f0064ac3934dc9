// SPDX-License-Identifier: MIT
#include "Conversation.h"

#include "ConnectionThreads.h"
#include "PathOps.h"
#include "StringTable.h"
#include "netlume/Netlume.h"
#include "netlume/WebSocket.h"

#include <algorithm>
#include <exception>

namespace {
// Takes one HTTP request from a connected socket to its answer. Run reads the header under a
// deadline, then SelectMethod takes out the method, refuses unusable URLs, may redirect to https,
// and asks the access gate through Admit before anything is served. What passes goes to a
// registered handler, a program, the status page or a file. The method, the HEAD flag and the
// admitted user are stored on the way and read by later steps, so the order matters. RouteOf names
// the route to the gate in advance and must choose as the real routing does.
std::string CanonicalUrlPath(const std::string& strPath);
} // namespace

CWEBConversation::CWEBConversation(CWEBSocket& socket)
    : m_socket(socket), m_server(*socket.GetNetlumePtr()) {
    m_socket.Trace("CWEBConversation: constructing\n", 2);
}

CWEBConversation::~CWEBConversation() {
    m_socket.Trace("CWEBConversation: destructing\n", 2);
}

void CWEBConversation::Run() {
    // A std::exception from reading or answering ends only this request: it is traced and Run
    // returns normally.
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
        // The limit is for the header alone; left set, it would also cut off later reads through
        // this reader.
        reader.SetDeadline(nullptr, 0);
        SelectMethod();
    } catch (const std::exception& e) {
        m_socket.Trace(std::string("CWEBConversation: request abandoned: ") + e.what() + "\n", 0);
    }
}

// Any method but GET and HEAD counts as having a body, even with length 0. Before SelectMethod has
// set the method it is empty, so the result is then true.
bool CWEBConversation::MayHaveBody() const {
    return m_request.m_nContentLength != 0 ||
           !(EqualsNoCase(m_strMethod, "GET") || EqualsNoCase(m_strMethod, "HEAD"));
}

void CWEBConversation::SelectMethod() {
    const std::string& line = m_request.m_strRequestLine;
    m_strMethod = GetField(line, 1, ' ');
    // Every answer to a HEAD, refusals and errors included, is its header alone.
    m_bHead = EqualsNoCase(m_strMethod, "HEAD") ? 1 : 0;
    // Must come before Admit, which hands the client address to the gate.
    TakeForwardedAddress();
    const bool bKnown = EqualsNoCase(m_strMethod, "HEAD") || EqualsNoCase(m_strMethod, "GET") ||
                        EqualsNoCase(m_strMethod, "POST");
    // The whole URL is searched, query included, so "/a?r=1..5" is refused as well.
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
    // Done before Admit, so nobody is asked for a password on a connection that only redirects.
    if (bKnown && m_server.GetRedirectHttpsPort() > 0) {
        SendHttpsRedirect(GetField(line, 2, ' '));
        return;
    }
    if (bKnown && !Admit())
        return;
    if (EqualsNoCase(m_strMethod, "HEAD") || EqualsNoCase(m_strMethod, "GET")) {
        RouteGetHead();
    } else if (EqualsNoCase(m_strMethod, "POST")) {
        const std::string url = GetField(m_request.m_strRequestLine, 2, ' ');
        if (PathHandler handler =
                m_server.FindPostHandler(CanonicalUrlPath(url.substr(0, url.find('?')))))
            RunHandler(handler, url);
        else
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
    // For example "//a/./b/" gives "/a", drops ".", adds "/b" and then the final slash: "/a/b/".
    // Both "" and "//" give "/".
    std::string out;
    size_t i = 0;
    while (i < strPath.size()) {
        if (strPath[i] == '/') {
            ++i;
            continue;
        }
        // The last segment has no slash after it; the minimum turns npos into the length, so the
        // loop ends there.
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

// Keep the order of tests the same as in RouteGetHead and in SelectMethod's POST branch, or the
// gate would judge a different route from the one taken.
SAccessQuery::ERoute CWEBConversation::RouteOf(const std::string& strPath) const {
    using ERoute = SAccessQuery::ERoute;
    if (EqualsNoCase(m_strMethod, "POST"))
        return m_server.FindPostHandler(CanonicalUrlPath(strPath)) ? ERoute::Handler
                                                                   : ERoute::Program;
    if (m_server.FindPathHandler(CanonicalUrlPath(strPath)))
        return ERoute::Handler;
    const std::string first =
        GetField(strPath.size() && strPath[0] == '/' ? strPath.substr(1) : strPath, 1, '/');
    // For "/" the first field is empty and could equal a directory name that is not set.
    if (!first.empty() &&
        (first == m_server.GetCGIBinDirectory() || first == m_server.GetCGIWinBinDirectory()))
        return ERoute::Program;
    if (EqualsNoCase(strPath, "/~status"))
        return ERoute::Status;
    return ERoute::Document;
}

void CWEBConversation::TakeForwardedAddress() {
    if (m_request.m_strForwardedFor.empty() || !m_server.IsTrustedProxy(m_socket.ClientIP()))
        return;
    // Remembered here because SetClientIP below may replace the proxy's address, and RunHandler
    // could then no longer recognise it.
    m_bTrustedProxy = true;
    m_strForwardedFor = m_request.m_strForwardedFor;
    if (m_server.LogsForwardedAddress())
        m_socket.SetClientIP(m_strForwardedFor);
}

// False means the refusal has already been sent and the caller must send nothing more. Without a
// gate everyone passes and m_strUser stays empty.
bool CWEBConversation::Admit() {
    const AccessGate gate = m_server.GetAccessGate();
    if (!gate)
        return true;
    const std::string url = GetField(m_request.m_strRequestLine, 2, ' ');
    const std::string path = url.substr(0, url.find('?'));
    SAccessQuery query;
    query.eRoute = RouteOf(path);
    query.strMethod = m_strMethod;
    // The gate sees the canonical path, so a rule for "/x" also covers "//x" and "/./x".
    query.strPath = CanonicalUrlPath(path);
    query.strAuthorization = m_request.m_strAuthorization;
    query.strClientAddress = m_socket.ClientIP();
    query.bSecure = m_socket.IsSecure();
    const SAccessVerdict verdict = gate(query);
    if (verdict.eKind == SAccessVerdict::EKind::Allow) {
        m_strUser = verdict.strUser;
        return true;
    }
    std::string answer;
    std::string body;
    if (verdict.eKind == SAccessVerdict::EKind::AskForLogin) {
        // The realm goes between quotes: nothing in it may end them.
        std::string realm;
        // Dropping control bytes keeps a line break from starting a new header line. The cast
        // keeps bytes from 0x80 up, which would be negative where char is signed.
        for (const char c : verdict.strRealm)
            if (static_cast<unsigned char>(c) >= 0x20 && c != '"' && c != '\\' && c != 0x7f)
                realm += c;
        answer = "HTTP/1.0 401 Unauthorized\n";
        answer += std::string(NetlumeString(IDS_MIME_VERSION)) + "\n" + NetlumeString(IDS_SERVER) +
                  "\n";
        answer += "WWW-Authenticate: Basic realm=\"" + realm + "\"\n";
        body = "<H1>401 Unauthorized</H1>\n<P>This page needs a user name and password.</P>\n";
    } else {
        answer = "HTTP/1.0 403 Forbidden\n";
        answer += std::string(NetlumeString(IDS_MIME_VERSION)) + "\n" + NetlumeString(IDS_SERVER) +
                  "\n";
        body = "<H1>403 Forbidden</H1>\n<P>A user name and password are taken over an encrypted "
               "connection only: open this page with https://.</P>\n";
    }
    // The second line break is the blank line that ends the header; a HEAD answer stops there.
    answer += "Content-type: text/html\n\n";
    if (!m_bHead)
        answer += body;
    m_socket.SendString(answer);
    return false;
}

void CWEBConversation::RouteGetHead() {
    const std::string url = GetField(m_request.m_strRequestLine, 2, ' ');
    std::string path = url;
    const size_t q = url.find('?');
    if (q != std::string::npos) {
        path = url.substr(0, q);
        m_strUrlQuery = url.substr(q + 1);
    }
    // Handlers are looked up first, so one registered for "/~status" replaces the built-in page.
    if (PathHandler handler = m_server.FindPathHandler(CanonicalUrlPath(path))) {
        RunHandler(handler, url);
        return;
    }
    // URL paths keep '/' here: it is the local separator as well.
    const std::string first =
        GetField(path.size() && path[0] == '/' ? path.substr(1) : path, 1, '/');
    if (!first.empty() &&
        (first == m_server.GetCGIBinDirectory() || first == m_server.GetCGIWinBinDirectory())) {
        // RouteCGI gets the URL with its query, as it splits off the program name and the rest
        // itself.
        RouteCGI(url);
        return;
    }
    if (EqualsNoCase(path, "/~status")) {
        // "/~status?5" passes 5; an empty or non-numeric query passes 0.
        SendStatusPage(std::atoi(m_strUrlQuery.c_str()));
        return;
    }
    SendRequestedFile(path);
}

void CWEBConversation::RunHandler(const PathHandler& handler, const std::string& strUrl) {
    const size_t q = strUrl.find('?');
    SHandlerRequest request;
    request.strMethod = m_strMethod;
    // The handler gets the path as the client spelled it, not the canonical form used to find the
    // handler.
    request.strPath = strUrl.substr(0, q);
    request.strQuery = q == std::string::npos ? std::string() : strUrl.substr(q + 1);
    // Borrowed from this conversation: a handler must not keep the pointer after the conversation
    // ends.
    request.pHeaders = &m_request;
    request.strUser = m_strUser;
    request.strForwardedFor = m_strForwardedFor;
    // The second test covers a proxy that sent no forwarded address, for which
    // TakeForwardedAddress returned early.
    request.bTrustedProxy = m_bTrustedProxy || m_server.IsTrustedProxy(m_socket.ClientIP());
    request.bSecure = m_socket.IsSecure();
    // A handler may hold its connection for long (a stream): others
    // accept meanwhile.
    const CConnectionThreads::CWaitScope waiting;
    // The wait mark above lasts until this scope ends, and is taken back even if the handler
    // throws.
    handler(m_socket, request);
}

void CWEBConversation::SendInfoPath(int nType, const std::string& strPath) {
    if (!m_server.GetStatusInfoWnd())
        return;
    CInformation info;
    info.m_nType = nType;
    info.m_strPath = strPath;
    m_server.SendInfo(info);
}
