// SPDX-License-Identifier: GPL-3.0-or-later
// Child processes of the tests: servers and whole-program runs, started from
// an argument list (no shell) and ended by their process id.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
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

// What a shell command prints on its standard output.
inline std::string CommandOutput(const std::string& command) {
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    for (int c; pipe && (c = std::fgetc(pipe)) != EOF;)
        out += static_cast<char>(c);
    if (pipe)
        ::pclose(pipe);
    return out;
}

// Sends the signal to the child and waits for it to end.
inline void EndProcess(pid_t pid, int nSignal = SIGTERM) {
    if (pid <= 0)
        return;
    ::kill(pid, nSignal);
    while (::waitpid(pid, nullptr, 0) == -1 && errno == EINTR) {
    }
}

// What a run of a program left: its exit status and what it wrote.
struct SProgramRun {
    int status = -1;    // exit status; -1 when killed, out of time or not started
    std::string out;    // standard output, with standard error when merged
    std::string err;    // standard error
    double seconds = 0; // from the start to the end
};

// The test's environment ("NAME=value") without the entries that begin
// with one of the prefixes.
inline std::vector<std::string> EnvironmentWithout(const std::vector<std::string>& prefixes) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        bool bKeep = true;
        for (const std::string& prefix : prefixes)
            bKeep = bKeep && std::strncmp(*e, prefix.c_str(), prefix.size()) != 0;
        if (bKeep)
            env.emplace_back(*e);
    }
    return env;
}

// Runs args[0] (looked up on PATH when it has no '/') with args in env and
// reads what it writes, standard error into out with bMergeErrors; a run
// still going after nSeconds is killed.
inline SProgramRun RunProgram(std::vector<std::string> args, std::vector<std::string> env,
                              bool bMergeErrors = false, int nSeconds = 60) {
    SProgramRun run;
    if (args.empty())
        return run;
    std::vector<char*> argv, envp;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    int outPipe[2], errPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return run;
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, bMergeErrors ? outPipe[1] : errPipe[1],
                                     STDERR_FILENO);
    pid_t pid = -1;
    const auto start = std::chrono::steady_clock::now();
    const int err = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(outPipe[1]);
    close(errPipe[1]);
    if (err != 0) {
        close(outPipe[0]);
        close(errPipe[0]);
        (bMergeErrors ? run.out : run.err) = "cannot start " + args[0] + ": " + std::strerror(err);
        return run;
    }
    // Both pipes are read until the program and its children close them.
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    const auto deadline = start + std::chrono::seconds(nSeconds);
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            break;
        }
        if (poll(fds, 2, 200) <= 0)
            continue;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            char buf[4096];
            const ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                texts[i]->append(buf, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }
    for (const pollfd& p : fds)
        if (p.fd >= 0)
            close(p.fd);
    int status = 0;
    while (::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
    run.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
