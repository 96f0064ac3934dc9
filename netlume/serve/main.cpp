// netlume-serve: serves a directory with libnetlume until SIGINT or SIGTERM.
#include "ServeOptions.h"
#include "netlume/Netlume.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pthread.h>
#include <sys/stat.h>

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
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    CNetlume server;
    server.Initialize(options.nPort);
    server.SetDebugLevel(options.nDebug);
    server.SetDocumentRoot(options.strRoot);
    server.SetDefaultFiles(options.strIndex);
    server.SetServerName(options.strName);
    if (!options.strLogDir.empty()) {
        server.SetLogDirectory(options.strLogDir);
        server.ActivateLogFile(1);
    }
    if (!options.strConfDir.empty())
        server.SetConfDirectory(options.strConfDir);
    if (!options.strMapDir.empty())
        server.SetMapDirectory(options.strMapDir);
    if (!options.strCgiDir.empty())
        server.SetCGIDirectory(options.strCgiDir);
    if (!options.strCgiWinDir.empty())
        server.SetCGIWinDirectory(options.strCgiWinDir);
    if (!options.strPerl.empty())
        server.SetPerlPath(options.strPerl);
    if (!options.strAdmin.empty())
        server.SetAdminEmailAddr(options.strAdmin, ADDR_EMAIL);
    for (const auto& [head, dir] : options.aliases)
        server.AddPathTableEntry(head + "~" + dir);
    server.SetUseAliases(options.bNoAliases ? 0 : 1);
    server.SetUsePathCache(options.bNoCache ? 0 : 1);

    if (server.StartServer() != WEB_OK) {
        const int nError = server.GetListenSocket() ? server.GetListenSocket()->LastError() : 0;
        std::fprintf(stderr, "netlume-serve: cannot listen on port %d: %s\n", options.nPort,
                     nError ? std::strerror(nError) : "server could not start");
        return 1;
    }
    std::printf("netlume-serve: serving %s on port %d\n", options.strRoot.c_str(), options.nPort);
    std::fflush(stdout);

    int sig = 0;
    sigwait(&stopSignals, &sig);
    server.StopServer();
    return 0;
}
