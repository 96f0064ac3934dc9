// Child processes of the tests: servers and whole-program runs, started from
// an argument list (no shell) and ended by their process id.
#pragma once

#include <csignal>
#include <spawn.h>
#include <string>
#include <sys/types.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

// Starts args[0] with args and the test's environment; the file actions are
// applied in the child and destroyed here. The child's pid, or -1.
inline pid_t SpawnProcess(std::vector<std::string> args, posix_spawn_file_actions_t& actions) {
    std::vector<char*> argv;
    for (std::string& arg : args)
        argv.push_back(arg.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (args.empty() || posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Sends the signal to the child and waits for it to end.
inline void EndProcess(pid_t pid, int nSignal = SIGTERM) {
    if (pid <= 0)
        return;
    ::kill(pid, nSignal);
    ::waitpid(pid, nullptr, 0);
}
