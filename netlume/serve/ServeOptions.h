// SPDX-License-Identifier: MIT
// The command line of netlume-serve.
#pragma once

#include <string>
#include <utility>
#include <vector>

struct SServeOptions {
    std::string strRoot;
    int nPort = 8080;
    std::string strIndex = "index.html";
    std::string strName;
    // Empty: every address (IPv6 and IPv4).
    std::string strListen;
    std::string strMimeTypes = "/etc/mime.types";
    std::string strLogDir;
    std::string strConfDir;
    std::string strMapDir;
    std::string strCgiDir;
    std::string strCgiWinDir;
    std::string strPerl;
    std::vector<std::pair<std::string, std::string>> aliases; // head, directory
    bool bNoAliases = false;
    bool bNoCache = false;
    std::string strAdmin;
    // Users file: every path then needs a login, the status page an admin.
    std::string strUsers;
    bool bAllowPlainLogin = false;
    // HTTPS beside HTTP (0: none), with its certificate chain and key.
    int nHttpsPort = 0;
    std::string strCertFile;
    std::string strKeyFile;
    bool bRedirectHttp = false;
    // Without --debug even error traces stay quiet: a failure to start is
    // reported by one line of its own.
    int nDebug = -1;
    bool bHelp = false;
};

// Fills the options; false with a one-line reason in strError.
bool ParseServeOptions(int argc, char** argv, SServeOptions& options, std::string& strError);
const char* ServeUsage();
