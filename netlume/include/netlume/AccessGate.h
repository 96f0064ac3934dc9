// SPDX-License-Identifier: MIT
// Who may have what. A host that keeps accounts decides every request here
// before it is answered; the library itself keeps no users and checks no
// passwords, so it links nothing for them.
#pragma once

#include <functional>
#include <string>

struct SAccessQuery {
    // What the request will be answered by, decided as the routing decides it.
    enum class ERoute {
        Document, // a file, a directory, a redirect, a 404
        Handler,  // a path the host answers itself (SetPathHandler)
        Status,   // the "~status" page
        Program,  // a CGI program or an image map
    };
    ERoute eRoute = ERoute::Document;
    std::string strMethod;        // "GET", "HEAD" or "POST", as the client wrote it
    std::string strPath;          // the URL path without the query, "//" and "." taken out
    std::string strAuthorization; // the Authorization header's value as sent, or empty
    std::string strClientAddress; // the connection's own address
    bool bSecure = false;         // the connection is encrypted
};

struct SAccessVerdict {
    enum class EKind {
        Allow,       // answered as usual
        AskForLogin, // "401 Unauthorized" asking for Basic credentials in strRealm
        UseHttps,    // "403 Forbidden": credentials are not taken over this connection
    };
    EKind eKind = EKind::Allow;
    std::string strUser;  // Allow: who it is (CGI's REMOTE_USER, handlers), empty for anyone
    std::string strRealm; // AskForLogin: the realm named to the browser
};

// Called on the connection's thread for every GET, HEAD and POST once its
// header is read; it must return soon (no network waits).
using AccessGate = std::function<SAccessVerdict(const SAccessQuery& query)>;
