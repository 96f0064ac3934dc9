// SPDX-License-Identifier: GPL-3.0-or-later
// Child processes of the tests: servers and whole-program runs, started from
// an argument list (no shell) and ended by their process id.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

// Starts args[0] (looked up on PATH when it has no '/') with args and the
// test's environment; the file actions are applied in the child and
// destroyed here. The child's pid, or -1.
inline pid_t SpawnProcess(std::vector<std::string> args, posix_spawn_file_actions_t& actions) {
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (args.empty() || posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Starts a server that announces itself on its standard output, and reads
// up to its first line, or with strMark its first line that contains
// strMark (lines before it are dropped); strLine is empty when none came
// within nTimeoutMs. The child's pid, or -1.
inline pid_t SpawnAndReadFirstLine(std::vector<std::string> args, std::string& strLine,
                                   int nTimeoutMs = 10000, const std::string& strMark = {}) {
    strLine.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    const pid_t pid = SpawnProcess(std::move(args), actions);
    close(fds[1]);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(nTimeoutMs);
    while (pid > 0 && strLine.find('\n') == std::string::npos &&
           std::chrono::steady_clock::now() < deadline) {
        pollfd pfd{fds[0], POLLIN, 0};
        if (poll(&pfd, 1, 100) <= 0)
            continue;
        char buf[256];
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n <= 0)
            break;
        strLine.append(buf, static_cast<size_t>(n));
        for (size_t end; !strMark.empty() && (end = strLine.find('\n')) != std::string::npos &&
                         strLine.substr(0, end).find(strMark) == std::string::npos;)
            strLine.erase(0, end + 1);
    }
    close(fds[0]);
    return pid;
}

// Sends the signal to the child and waits for it to end.
inline void EndProcess(pid_t pid, int nSignal = SIGTERM) {
    if (pid <= 0)
        return;
    ::kill(pid, nSignal);
    while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
    }
}
