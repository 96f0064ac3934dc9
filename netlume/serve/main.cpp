// SPDX-License-Identifier: MIT
// netlume-serve: serves a directory with libnetlume until SIGINT or SIGTERM
// (SIGHUP reads the users file and the HTTPS certificate again).
#include "Clock.h"
#include "LoginGate.h"
#include "ServeOptions.h"
#include "netlume/Netlume.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <utility>

namespace {
bool IsDirectory(const std::string& strPath) {
    struct stat st {};
    return stat(strPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Sets a server up from the options (its port aside); an exit status when
// they are wrong, else 0.
int Configure(CNetlume& server, const SServeOptions& options) {
    server.SetDebugLevel(options.nDebug);
    server.SetDocumentRoot(options.strRoot);
    server.SetDefaultFiles(options.strIndex);
    server.SetServerName(options.strName);
    server.SetListenAddress(options.strListen);
    // The system's table is optional; a file named on the command line is not.
    if (server.LoadMIMETypes(options.strMimeTypes) < 0 &&
        options.strMimeTypes != SServeOptions().strMimeTypes) {
        std::fprintf(stderr, "netlume-serve: --mime-types %s: cannot read the file\n",
                     options.strMimeTypes.c_str());
        return 2;
    }
    if (!options.strLogDir.empty()) {
        server.SetLogDirectory(options.strLogDir);
        // Creates a missing log directory (one level) and switches the log on.
        if (server.SetLogFile(options.strLogDir + "/www-access", 1) != WEB_OK) {
            std::fprintf(stderr, "netlume-serve: --log-dir %s: cannot create the directory\n",
                         options.strLogDir.c_str());
            return 2;
        }
    }
    const std::pair<const char*, const std::string*> directories[] = {
        {"--conf-dir", &options.strConfDir},
        {"--map-dir", &options.strMapDir},
        {"--cgi-dir", &options.strCgiDir},
        {"--cgi-win-dir", &options.strCgiWinDir},
    };
    for (const auto& [flag, dir] : directories) {
        if (!dir->empty() && !IsDirectory(*dir)) {
            std::fprintf(stderr, "netlume-serve: %s %s: not a directory\n", flag, dir->c_str());
            return 2;
        }
    }
    if (!options.strConfDir.empty())
        server.SetConfDirectory(options.strConfDir);
    if (!options.strMapDir.empty())
        server.SetMapDirectory(options.strMapDir);
    // Programs are found through the URL directory named like the CGI
    // directory, wherever that directory lies.
    if (!options.strCgiDir.empty()) {
        server.SetCGIDirectory(options.strCgiDir);
        server.AddPathTableEntry("/" + server.GetCGIBinDirectory() + "~" + options.strCgiDir);
    }
    if (!options.strCgiWinDir.empty()) {
        server.SetCGIWinDirectory(options.strCgiWinDir);
        server.AddPathTableEntry("/" + server.GetCGIWinBinDirectory() + "~" + options.strCgiWinDir);
    }
    if (!options.strPerl.empty())
        server.SetPerlPath(options.strPerl);
    if (!options.strAdmin.empty())
        server.SetAdminEmailAddr(options.strAdmin, ADDR_EMAIL);
    for (const auto& [head, dir] : options.aliases)
        server.AddPathTableEntry(head + "~" + dir);
    server.SetUseAliases(options.bNoAliases ? 0 : 1);
    server.SetUsePathCache(options.bNoCache ? 0 : 1);

    return 0;
}

// Starts a server on its port; false with the line said.
bool Start(CNetlume& server, const SServeOptions& options, int nPort) {
    if (server.StartServer() == WEB_OK)
        return true;
    const int nError = server.GetListenSocket() ? server.GetListenSocket()->LastError() : 0;
    const std::string where = options.strListen.empty() ? "" : " of " + options.strListen;
    std::fprintf(stderr, "netlume-serve: cannot listen on port %d%s: %s\n", nPort, where.c_str(),
                 nError ? std::strerror(nError) : "server could not start");
    return false;
}
} // namespace

int main(int argc, char** argv) {
    SServeOptions options;
    std::string error;
    if (!ParseServeOptions(argc, argv, options, error)) {
        std::fprintf(stderr, "netlume-serve: %s\n%s", error.c_str(), ServeUsage());
        return 2;
    }
    if (options.bHelp) {
        std::fputs(ServeUsage(), stdout);
        return 0;
    }
    struct stat st {};
    if (stat(options.strRoot.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        std::fprintf(stderr, "netlume-serve: document root %s: %s\n", options.strRoot.c_str(),
                     errno ? std::strerror(errno) : "Not a directory");
        return 2;
    }

    // Signals are taken by sigwait below, never by the server's threads.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CNetlume server;
    server.Initialize(options.nPort);
    if (const int nStatus = Configure(server, options))
        return nStatus;
    // HTTPS is a second server of the same files on its own port. A
    // certificate that cannot be used leaves it off until a SIGHUP brings
    // one that can; plain HTTP serves meanwhile.
    CNetlume secure;
    bool bSecureRunning = false;
    if (options.nHttpsPort) {
        secure.Initialize(options.nHttpsPort);
        Configure(secure, options);
    }
    std::shared_ptr<CLoginGate> pGate;
    // The users file, read at start and at SIGHUP; false when it cannot be
    // (the users in force stay).
    auto readUsers = [&]() {
        auto pUsers = std::make_shared<CUserFile>();
        std::string strError;
        if (!pUsers->Load(options.strUsers, strError)) {
            std::fprintf(stderr, "netlume-serve: %s\n", strError.c_str());
            return false;
        }
        pGate->SetUsers(std::move(pUsers));
        return true;
    };
    if (!options.strUsers.empty()) {
        pGate = std::make_shared<CLoginGate>(SystemClock(), "netlume-serve", [](const std::string& s) {
            std::fprintf(stderr, "netlume-serve: %s\n", s.c_str());
        });
        pGate->SetAllowPlainLogin(options.bAllowPlainLogin);
        if (!readUsers())
            return 2;
        const auto decide = [pGate](const SAccessQuery& query) {
            return pGate->Decide(query, query.eRoute == SAccessQuery::ERoute::Status
                                            ? CLoginGate::ENeed::Admin
                                            : CLoginGate::ENeed::Viewer);
        };
        server.SetAccessGate(decide);
        secure.SetAccessGate(decide);
    }

    auto startSecure = [&] {
        std::string error;
        if (!secure.SetCertificate(options.strCertFile, options.strKeyFile, error)) {
            std::fprintf(stderr, "netlume-serve: HTTPS is off: %s\n", error.c_str());
            return false;
        }
        if (!Start(secure, options, options.nHttpsPort))
            return false;
        bSecureRunning = true;
        if (options.bRedirectHttp)
            server.SetRedirectHttpsPort(options.nHttpsPort);
        std::printf("netlume-serve: serving %s over HTTPS on port %d\n", options.strRoot.c_str(),
                    options.nHttpsPort);
        std::fflush(stdout);
        return true;
    };

    if (!Start(server, options, options.nPort))
        return 1;
    std::printf("netlume-serve: serving %s on port %d\n", options.strRoot.c_str(), options.nPort);
    std::fflush(stdout);
    if (options.nHttpsPort)
        startSecure();

    for (;;) {
        int sig = 0;
        sigwait(&stopSignals, &sig);
        if (sig != SIGHUP)
            break;
        if (pGate && readUsers())
            std::printf("netlume-serve: users read again from %s\n", options.strUsers.c_str());
        if (!options.nHttpsPort)
            continue;
        if (!bSecureRunning) {
            startSecure();
            continue;
        }
        std::string error;
        if (secure.SetCertificate(options.strCertFile, options.strKeyFile, error))
            std::printf("netlume-serve: certificate %s read again\n", options.strCertFile.c_str());
        else
            std::fprintf(stderr,
                         "netlume-serve: the certificate was not read again: %s; the one "
                         "before stays in use\n",
                         error.c_str());
        std::fflush(stdout);
    }
    if (bSecureRunning)
        secure.StopServer();
    server.StopServer();
    return 0;
}
