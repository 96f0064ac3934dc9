// Loopback object stores for the upload tests, started on a free port and
// ended by their process id: s3rver (installed into the build by
// scripts/setup-s3rver) and the signature-checking fixture sigv4_fixture.py.
#pragma once

#include "Spawn.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <regex>
#include <string>
#include <unistd.h>
#include <vector>

// Starts args and reads its standard output until a line matches announce;
// returns the pid (or -1) and the first group of the match in strPort.
inline pid_t SpawnAndWaitFor(std::vector<std::string> args, const std::regex& announce,
                             std::string& strPort, int nTimeoutMs = 20000) {
    strPort.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const pid_t pid = SpawnProcess(std::move(args), actions);
    close(fds[1]);
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    std::smatch match;
    while (pid > 0 && std::chrono::steady_clock::now() < deadline) {
        if (std::regex_search(out, match, announce)) {
            strPort = match[1];
            break;
        }
        pollfd pfd{fds[0], POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        char buf[256];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    // Later output goes nowhere: the child never blocks on a full pipe.
    close(fds[0]);
    return pid;
}

class CS3TestServer {
public:
    // The store's only account.
    static constexpr const char* kAccessKey = "S3RVER";
    static constexpr const char* kSecret = "S3RVER";

    CS3TestServer(const std::string& strDataDir, const std::string& strBucket) {
        std::string port;
        m_pid = SpawnAndWaitFor({Command(), "-d", strDataDir, "-a", "127.0.0.1", "-p", "0",
                                 "--silent", "--configure-bucket", strBucket},
                                std::regex("listening on 127\\.0\\.0\\.1:([0-9]+)"), port);
        m_nPort = atoi(port.c_str());
    }
    ~CS3TestServer() { EndProcess(m_pid); }
    CS3TestServer(const CS3TestServer&) = delete;
    CS3TestServer& operator=(const CS3TestServer&) = delete;

    int Port() const { return m_nPort; }
    std::string Endpoint() const { return "127.0.0.1:" + std::to_string(m_nPort); }
    static std::string Command() {
        return std::string(PICTOVA_BINARY_DIR) + "/npm/node_modules/.bin/s3rver";
    }

private:
    pid_t m_pid = -1;
    int m_nPort = 0;
};

class CSigV4Fixture {
public:
    CSigV4Fixture(const std::string& strSecret, const std::string& strLog) {
        std::string port;
        m_pid =
            SpawnAndWaitFor({"/usr/bin/python3", Script(), "--secret", strSecret, "--log", strLog},
                            std::regex("PORT ([0-9]+)"), port);
        m_nPort = atoi(port.c_str());
    }
    ~CSigV4Fixture() { EndProcess(m_pid); }
    CSigV4Fixture(const CSigV4Fixture&) = delete;
    CSigV4Fixture& operator=(const CSigV4Fixture&) = delete;

    int Port() const { return m_nPort; }
    std::string Endpoint() const { return "127.0.0.1:" + std::to_string(m_nPort); }
    static std::string Script() {
        return std::string(PICTOVA_SOURCE_DIR) + "/tests/internet/s3/sigv4_fixture.py";
    }

private:
    pid_t m_pid = -1;
    int m_nPort = 0;
};
