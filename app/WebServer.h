// SPDX-License-Identifier: GPL-3.0-or-later
// The application's HTTP server object as start-up and the cycle use it: the
// handful of set-up calls the program makes on the library's server object.
// Results are the library's WEB_RET values (0 is success).
#pragma once

#include "netlume/AccessGate.h"
#include "netlume/Information.h"
#include "netlume/PathHandler.h"

#include <string>

class IWebServer {
public:
    virtual ~IWebServer() = default;
    virtual int Initialize(int nPort) = 0;
    virtual int SetDefaultFiles(const std::string& strFiles) = 0;
    virtual int SetDocumentRoot(const std::string& strRoot) = 0;
    virtual int SetPort(int nPort) = 0;
    virtual void SetServerName(const std::string& strName) = 0;
    // Empty: every address.
    virtual void SetListenAddress(const std::string& strAddress) = 0;
    // Adds the types of a mime.types file the built-in table lacks; the
    // number added, -1 when the file cannot be read.
    virtual int LoadMIMETypes(const std::string& strPath) = 0;
    // A URL path the program answers itself; an empty handler removes it.
    virtual void SetPathHandler(const std::string& strPath, PathHandler handler) = 0;
    // POST of exactly this URL path goes to the handler; empty removes it.
    virtual void SetPostHandler(const std::string& strPath, PathHandler handler) {
        (void)strPath, (void)handler;
    }
    // Decides every request before it is answered; empty: everyone.
    virtual void SetAccessGate(AccessGate gate) { (void)gate; }
    // HTTPS beside HTTP on nPort (0: none) with the certificate chain and
    // key, read at the next StartServer; with bRedirect plain HTTP answers
    // with a redirect to it.
    virtual void SetHttps(int nPort, const std::string& strCertFile, const std::string& strKeyFile,
                          bool bRedirect) {
        (void)nPort, (void)strCertFile, (void)strKeyFile, (void)bRedirect;
    }
    // While the server runs: starts, stops or renews HTTPS as SetHttps last
    // said (StartServer does this too). A running HTTPS server takes a
    // renewed certificate for new connections without dropping any.
    virtual void ApplyHttps() {}
    // After StartServer or ApplyHttps: why HTTPS is off although asked for,
    // else empty.
    virtual std::string HttpsError() const { return {}; }
    // Gets the server's records of what requests came to; null: none.
    virtual void SetStatusReceiver(IStatusWindow* pReceiver) { (void)pReceiver; }
    // Reverse proxies whose forwarded client address counts (see CNetlume).
    virtual void SetTrustedProxies(const std::string& strAddresses, bool bUseInLog) {
        (void)strAddresses;
        (void)bUseInLog;
    }
    virtual int StartServer() = 0;
    virtual int StopServer() = 0;
};
