// SPDX-License-Identifier: MIT
// The handler of one connection: reads the request, dispatches on the method
// and answers. Its pieces live in separate files:
//   Conversation.cpp    reading, dispatch, GET/HEAD routing
//   Documents.cpp       document resolution, file delivery, header blocks
//   StatusRoute.cpp     the "~status" page
//   DirectoryIndex.cpp  listings of directories without a default document
//   CgiRoute.cpp        CGI and image-map routing, POST
//   AccessLog.cpp       the access log line of an answer
#pragma once

#include "AnswerCache.h"
#include "netlume/AccessGate.h"
#include "netlume/PathHandler.h"
#include "netlume/RequestHeaders.h"

#include <ctime>
#include <string>
#include <sys/stat.h>

class CNetlume;
class CWEBSocket;

class CWEBConversation {
public:
    explicit CWEBConversation(CWEBSocket& socket);
    ~CWEBConversation();
    CWEBConversation(const CWEBConversation&) = delete;
    CWEBConversation& operator=(const CWEBConversation&) = delete;

    // Reads the request and answers it.
    void Run();
    // After Run: whether the request may have more bytes than its header (a
    // body announced, a method that takes one, or a request not understood).
    bool MayHaveBody() const;

private:
    // Conversation.cpp
    void SelectMethod();
    // Asks the host's access gate; false when a 401 or 403 went out instead.
    bool Admit();
    SAccessQuery::ERoute RouteOf(const std::string& strPath) const;
    void RouteGetHead();
    // Hands the request for strUrl (path and query) to a host's handler.
    void RunHandler(const PathHandler& handler, const std::string& strUrl);
    void SendUnrecognizedMethod();
    void SendDotDotRefusal();

    // Documents.cpp
    void SendRequestedFile(const std::string& strUrlPath);
    // The header of a file's answer, with room reserved for a body after it.
    std::string ResponseHeader(const struct stat& st, const std::string& strType,
                               size_t nReserveBody);
    int SendResponseHeader(const struct stat& st, bool bMore);
    // Header and body of the small file open as fd in one send, from the
    // server's answer cache where the file is unchanged: 1 when all went
    // out, 0 when the file gave less than its size, -1 when nothing could be
    // sent, kNotSmall (nothing sent) when the file is better sent otherwise.
    // The answer may be given as kept (found by SendKeptAnswer); strPathKey
    // is the path the file was opened by.
    static constexpr int kNotSmall = 2;
    int SendSmallFile(int fd, const struct stat& st, const std::string& strPathKey,
                      CAnswerCache::AnswerPtr kept);
    // Answers a GET for the small file at strRelative beneath nBaseFd (base
    // directory strBase, resolved as strPath) from the answer cache when it
    // was answered from that same path before and is unchanged; false when
    // nothing was sent.
    bool SendKeptAnswer(int nBaseFd, const std::string& strBase, const std::string& strRelative,
                        const std::string& strPath, bool bDefaultUsed);
    // Answers a GET or HEAD for the regular file st (open as fd, -1 when a
    // kept answer is given) found at m_strResolvedPath.
    void SendDocument(int fd, const struct stat& st, bool bOpenable, bool bDefaultUsed,
                      const std::string& strPathKey, CAnswerCache::AnswerPtr kept);
    int SendTypeHeader(const std::string& strExtension);
    void SendNotFound();
    void SendNotModified();
    void SendRedirect(const std::string& strTargetPath);
    // The same URL at the HTTPS port (Redirect HTTP).
    void SendHttpsRedirect(const std::string& strUrl);
    // A 302 with its Location line.
    void SendLocation(const std::string& strLocationLine);
    // Opens a resolved path beneath its base; -1 with errno when it cannot.
    int OpenBeneath(int nBaseFd, const std::string& strRelative, int nFlags) const;

    // StatusRoute.cpp
    void SendStatusPage(int nRefreshSeconds);

    // DirectoryIndex.cpp
    // Lists the directory open as nDirectoryFd, found as strRelative
    // beneath the base directory nBaseFd.
    void SendDirectoryIndex(const std::string& strDirectory, int nDirectoryFd, int nBaseFd,
                            const std::string& strRelative);
    // Whether the directory open as fd is one that programs are run from.
    bool IsCgiDirectory(int fd) const;

    // CgiRoute.cpp
    void RouteCGI(const std::string& strUrl);
    void SendImagemap(const std::string& strUrlPath, const std::string& strRest);
    void HandlePost();

    // AccessLog.cpp
    void LogAccess(int nStatus);

    // Record senders.
    void SendInfoPath(int nType, const std::string& strPath);
    // Believes the forwarded client address of a trusted proxy.
    void TakeForwardedAddress();

    CRequestHeaders m_request;
    std::string m_strUrlQuery;
    std::string m_strScriptPath;
    int m_bHead = 0;
    std::string m_strUser; // whom the access gate let in
    // The client's address a trusted proxy forwarded, else empty.
    std::string m_strForwardedFor;
    bool m_bTrustedProxy = false;
    CWEBSocket& m_socket;
    CNetlume& m_server;
    long long m_nResponseSize = 0;
    std::string m_strResolvedPath;
    std::string m_strRequestedPath;
    std::string m_strExtension;
    std::string m_strMethod;
};
