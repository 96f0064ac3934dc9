// SPDX-License-Identifier: GPL-3.0-or-later
// Starts the loopback FTP server of ftp_server.py for one test (or one
// benchmark run) and stops it again, by its process id.
#pragma once

#include "Spawn.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

class CFtpTestServer {
public:
    // Extra arguments: "--no-rename", "--drop-after", "N", "--tls-cert", PEM.
    CFtpTestServer(const std::string& strRoot, const std::string& strLog,
                   std::vector<std::string> extra = {}) {
        std::vector<std::string> args{
            "/usr/bin/python3", FtpServerScript(), "--root", strRoot, "--user", "cam",
            "--password",       Password(),        "--log",  strLog};
        args.insert(args.end(), extra.begin(), extra.end());
        // It announces "PORT <n>".
        std::string out;
        m_pid = SpawnAndReadFirstLine(std::move(args), out);
        if (out.rfind("PORT ", 0) == 0)
            m_nPort = atoi(out.c_str() + 5);
    }
    ~CFtpTestServer() { EndProcess(m_pid); }
    CFtpTestServer(const CFtpTestServer&) = delete;
    CFtpTestServer& operator=(const CFtpTestServer&) = delete;

    int Port() const { return m_nPort; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(m_nPort); }
    static std::string Password() { return "S3cr3t-pw!"; }
    static std::string FtpServerScript() {
        return std::string(PICTOVA_SOURCE_DIR) + "/tests/internet/ftp/ftp_server.py";
    }

private:
    pid_t m_pid = -1;
    int m_nPort = 0;
};
