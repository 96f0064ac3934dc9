// The loopback HTTP server of http_fixture_server.py, serving a scratch
// directory on a free port for the length of one test.
#pragma once

#include "TempDir.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

// What reached the server.
struct SSeenRequest {
    std::string strMethod, strPath, strUserAgent, strContentType, strBody;
};

class CLocalHttpServer {
public:
    // Serves strRoot and records each request into strLogDir.
    CLocalHttpServer(const std::string& strRoot, const std::string& strLogDir)
        : m_strLogDir(strLogDir) {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        std::string strScript =
            PICTOVA_SOURCE_DIR "/tests/internet/requests/http_fixture_server.py";
        std::string strPython = "python3", strRootFlag = "--root", strDir = strRoot,
                    strLogFlag = "--log", strLog = strLogDir;
        char* argv[] = {strPython.data(), strScript.data(),  strRootFlag.data(),
                        strDir.data(),    strLogFlag.data(), strLog.data(),
                        nullptr};
        if (posix_spawnp(&m_pid, "python3", &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The port is the server's first line; give it ten seconds at most.
        std::string strLine;
        pollfd pfd{fds[0], POLLIN, 0};
        while (m_pid > 0 && strLine.find('\n') == std::string::npos && poll(&pfd, 1, 10000) > 0) {
            char szBuf[64];
            ssize_t n = read(fds[0], szBuf, sizeof szBuf);
            if (n <= 0)
                break;
            strLine.append(szBuf, static_cast<size_t>(n));
        }
        close(fds[0]);
        m_nPort = std::atoi(strLine.c_str());
    }
    ~CLocalHttpServer() {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            int status = 0;
            while (waitpid(m_pid, &status, 0) == -1 && errno == EINTR) {
            }
        }
    }
    CLocalHttpServer(const CLocalHttpServer&) = delete;
    CLocalHttpServer& operator=(const CLocalHttpServer&) = delete;

    int Port() const { return m_nPort; }
    std::string Url(const std::string& strPath) const {
        return "http://127.0.0.1:" + std::to_string(m_nPort) + strPath;
    }

    // Requests recorded so far, 1-based like their log files.
    int Count() const {
        int n = 0;
        while (std::filesystem::exists(m_strLogDir + "/" + std::to_string(n + 1) + ".txt"))
            ++n;
        return n;
    }
    SSeenRequest Request(int n) const {
        SSeenRequest seen;
        std::string strBase = m_strLogDir + "/" + std::to_string(n);
        std::ifstream meta(strBase + ".txt", std::ios::binary);
        std::getline(meta, seen.strMethod);
        std::getline(meta, seen.strPath);
        std::getline(meta, seen.strUserAgent);
        std::getline(meta, seen.strContentType);
        std::ifstream body(strBase + ".body", std::ios::binary);
        seen.strBody.assign(std::istreambuf_iterator<char>(body), std::istreambuf_iterator<char>());
        return seen;
    }

private:
    std::string m_strLogDir;
    pid_t m_pid = -1;
    int m_nPort = 0;
};
