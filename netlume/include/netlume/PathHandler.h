// SPDX-License-Identifier: MIT
// A URL path the host program answers itself: the server hands such a
// request, once its header is read, to the handler registered for the path,
// with the connection to write the whole answer to (status line, headers,
// body). The handler runs on the connection's thread and may take as long as
// it likes (a stream); the connection is closed when it returns. A POST
// handler reads the request's body itself (pHeaders->m_nContentLength bytes
// from the connection's reader).
#pragma once

#include "netlume/Export.h"
#include "netlume/RequestHeaders.h"

#include <functional>
#include <string>

class CWEBSocket;

struct SHandlerRequest {
    std::string strMethod; // "GET", "HEAD" or "POST", as the client wrote it
    std::string strPath;   // the URL path, without the query
    std::string strQuery;  // what followed '?', or empty
    const CRequestHeaders* pHeaders = nullptr;
    std::string strUser; // who the access gate let in; empty for anyone
    // The connection comes from a trusted proxy (SetTrustedProxies), and the
    // client's address it forwarded, when it sent one.
    bool bTrustedProxy = false;
    std::string strForwardedFor;
    bool bSecure = false; // the connection is encrypted
};

using PathHandler = std::function<void(CWEBSocket& connection, const SHandlerRequest& request)>;
