// SPDX-License-Identifier: GPL-3.0-or-later
// The loopback HTTP server of http_fixture_server.py, serving a scratch
// directory on a free port for the length of one test.
#pragma once

#include "Spawn.h"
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

// What reached the server.
struct SSeenRequest {
    std::string strMethod, strPath, strUserAgent, strContentType, strBody;
};

class CLocalHttpServer {
public:
    // Serves strRoot and records each request into strLogDir.
    CLocalHttpServer(const std::string& strRoot, const std::string& strLogDir)
        : m_strLogDir(strLogDir) {
        // The port is the server's first line.
        std::string strLine;
        m_pid = SpawnAndReadFirstLine(
            {"python3", PICTOVA_SOURCE_DIR "/tests/internet/requests/http_fixture_server.py",
             "--root", strRoot, "--log", strLogDir},
            strLine);
        m_nPort = std::atoi(strLine.c_str());
    }
    ~CLocalHttpServer() { EndProcess(m_pid); }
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
