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
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        m_pid = SpawnProcess(std::move(args), actions);
        close(fds[1]);
        // Wait (bounded) for "PORT <n>".
        std::string out;
        for (int i = 0; i < 100 && m_pid > 0 && out.find('\n') == std::string::npos; ++i) {
            pollfd pfd{fds[0], POLLIN, 0};
            if (poll(&pfd, 1, 100) > 0) {
                char buf[256];
                ssize_t n = read(fds[0], buf, sizeof buf);
                if (n <= 0)
                    break;
                out.append(buf, static_cast<size_t>(n));
            }
        }
        close(fds[0]);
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
