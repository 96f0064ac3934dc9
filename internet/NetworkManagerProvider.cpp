// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetworkManagerProvider.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs one nmcli process per request and turns its exit status and terse output into the codes of
// the dial-up interface. Requests go through Run, whose Result is mapped by ErrorOf or by the
// caller itself. RasDial files the profile name under a new handle in m_links, and
// RasGetConnectStatus and RasHangUp find the name again by that handle. m_mutex guards the links,
// the next handle and the cached usability; it is released before nmcli runs, so a slow call does
// not hold up other threads' lookups.
extern char** environ;

namespace {

int64_t MonotonicMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::string Trim(std::string s) {
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' '))
        s.pop_back();
    return s;
}

} // namespace

CNetworkManagerProvider::CNetworkManagerProvider(std::string strNmcli, int nQueryTimeoutMs,
                                                 int nDialTimeoutMs)
    : m_strNmcli(std::move(strNmcli)), m_nQueryTimeoutMs(nQueryTimeoutMs),
      m_nDialTimeoutMs(nDialTimeoutMs) {}

CNetworkManagerProvider::Result CNetworkManagerProvider::Run(const std::vector<std::string>& args,
                                                             int nTimeoutMs) {
    Result result;
    int pipefd[2];
    // Close-on-exec keeps both ends out of programs that other threads start meanwhile; a stray
    // copy of the write end would delay the end of file the read loop waits for. The dup2 below
    // gives the child its own standard output without that flag.
    if (pipe2(pipefd, O_CLOEXEC) != 0)
        return result;

    // argv points into these strings, so the vector must be complete before the pointers are taken
    // and must outlive the spawn. No shell is involved: a profile name with blanks or quotes stays
    // one argument.
    std::vector<std::string> all{m_strNmcli};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipefd[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Its own process group, so a hanging nmcli is killed with its children.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, m_strNmcli.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent has to drop its write end, or read would not report end of file after nmcli
    // exits.
    close(pipefd[1]);
    if (rc != 0) {
        close(pipefd[0]);
        return result;
    }

    int64_t deadline = MonotonicMs() + nTimeoutMs;
    bool timedOut = false;
    char buffer[4096];
    while (true) {
        // The remaining time is worked out anew each round, so output that trickles in, or an
        // interrupted poll, cannot stretch the total beyond nTimeoutMs.
        int64_t left = deadline - MonotonicMs();
        if (left <= 0) {
            timedOut = true;
            break;
        }
        pollfd pfd{pipefd[0], POLLIN, 0};
        int n = poll(&pfd, 1, static_cast<int>(left));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            timedOut = n == 0;
            break;
        }
        ssize_t got = read(pipefd[0], buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Bounded: a runaway answer is cut, not collected without end.
        if (result.strOutput.size() < (1u << 20))
            result.strOutput.append(buffer, static_cast<size_t>(got));
    }
    close(pipefd[0]);
    // Group 0 in the spawn attributes made the child's pid its group id, hence the negative pid.
    // The kill comes before waitpid, which would otherwise block on the hanging process.
    if (timedOut)
        kill(-pid, SIGKILL);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The time-out is tested first because a killed child would otherwise count as ended by a
    // signal and give -1.
    if (timedOut)
        result.nExit = -2;
    else
        result.nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// A failed start, a death by signal and a non-zero exit status all become kErrorFailed; only the
// time-out keeps its own code.
uint32_t CNetworkManagerProvider::ErrorOf(const Result& r) {
    if (r.nExit == 0)
        return 0;
    return r.nExit == -2 ? kErrorTimeout : kErrorFailed;
}

std::vector<std::string> CNetworkManagerProvider::ParseTerseLines(const std::string& strOutput) {
    std::vector<std::string> lines;
    std::string current;
    bool any = false;
    for (size_t i = 0; i < strOutput.size(); ++i) {
        char c = strOutput[i];
        // A backslash makes the next character literal: the line Home\:1 yields Home:1. An
        // unescaped ':' is kept as well, so records are not split into fields, which suits queries
        // that ask for a single field.
        if (c == '\\' && i + 1 < strOutput.size()) {
            current += strOutput[++i];
            any = true;
        } else if (c == '\n') {
            if (any)
                lines.push_back(current);
            current.clear();
            any = false;
        } else if (c != '\r') {
            current += c;
            any = true;
        }
    }
    // The last record counts even without a closing line feed; empty lines give no record.
    if (any)
        lines.push_back(current);
    return lines;
}

int CNetworkManagerProvider::IsUsable() {
    {
        std::lock_guard lock(m_mutex);
        if (m_nUsable >= 0)
            return m_nUsable;
    }
    // Asked once at start-up: a hanging nmcli must not hold the start long.
    Result r = Run({"-t", "-f", "RUNNING", "general"}, std::min(m_nQueryTimeoutMs, 3000));
    int usable = r.nExit == 0 && Trim(r.strOutput) == "running" ? 1 : 0;
    std::lock_guard lock(m_mutex);
    // The answer is kept for the life of the object, a negative one too. Two threads asking first
    // at the same time may both run nmcli, and the later result stays.
    m_nUsable = usable;
    return usable;
}

uint32_t CNetworkManagerProvider::RasEnumEntries(std::vector<std::string>& names,
                                                 size_t nMaxEntries) {
    names.clear();
    Result r = Run({"-t", "-f", "NAME", "connection", "show"}, m_nQueryTimeoutMs);
    if (uint32_t error = ErrorOf(r))
        return error;
    std::vector<std::string> all = ParseTerseLines(r.strOutput);
    // Exactly nMaxEntries profiles still fit; with one more the caller gets the error and an empty
    // list, not a shortened one.
    if (all.size() > nMaxEntries)
        return ERROR_BUFFER_TOO_SMALL;
    names = std::move(all);
    return 0;
}

uint32_t CNetworkManagerProvider::RasGetEntryDialParams(RASDIALPARAMS& params) {
    // NetworkManager keeps the profile's credentials itself.
    Result r = Run({"-t", "-f", "connection.id", "connection", "show", "id", params.szEntryName},
                   m_nQueryTimeoutMs);
    if (r.nExit == -2)
        return kErrorTimeout;
    // Any failure other than a time-out is reported as a missing entry, even when nmcli could not
    // be started. params is only read.
    return r.nExit == 0 ? 0 : kErrorNoEntry;
}

uint32_t CNetworkManagerProvider::RasDial(const RASDIALPARAMS& params, HRASCONN& hConn) {
    {
        std::lock_guard lock(m_mutex);
        // The handle is registered before dialling and stays valid when the dial fails, so the
        // caller can still query it or hang it up. Numbering starts at 1, which leaves 0 free to
        // mean no connection.
        hConn = m_hNext++;
        m_links[hConn] = Link{params.szEntryName, false};
    }
    // nmcli takes whole seconds, so 90000 ms becomes 90; Run applies the full milliseconds as the
    // outer limit.
    std::string waitSec = std::to_string(m_nDialTimeoutMs / 1000);
    Result r =
        Run({"--wait", waitSec, "connection", "up", "id", params.szEntryName}, m_nDialTimeoutMs);
    return ErrorOf(r);
}

uint32_t CNetworkManagerProvider::RasGetConnectStatus(HRASCONN hConn, RASCONNSTATUS& status) {
    Link link;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_links.find(hConn);
        if (it == m_links.end())
            return ERROR_INVALID_HANDLE;
        link = it->second;
    }
    Result r =
        Run({"-g", "GENERAL.STATE", "connection", "show", "id", link.strName}, m_nQueryTimeoutMs);
    if (r.nExit == -2)
        return kErrorTimeout;
    // A failed query other than a time-out is not an error here: output that matches none of the
    // states below counts as not active.
    std::string state = Trim(r.strOutput);
    if (state == "activated") {
        status.rasconnstate = RASCS_Connected;
    } else if (state == "activating" || state == "deactivating") {
        status.rasconnstate = 0; // still on its way
    } else {
        // Not active (or the profile vanished).
        std::lock_guard lock(m_mutex);
        // Once a hang-up was requested, an inactive profile ends the handle, and
        // ERROR_INVALID_HANDLE is the confirmation CRASConnection::HangUp polls for. Without that
        // request the link stays registered and reads as disconnected.
        if (link.bHangingUp) {
            m_links.erase(hConn);
            return ERROR_INVALID_HANDLE;
        }
        status.rasconnstate = RASCS_Disconnected;
    }
    return 0;
}

std::string CNetworkManagerProvider::RasGetErrorString(uint32_t dwError) {
    switch (dwError) {
    case 0:
        return "";
    case ERROR_INVALID_HANDLE:
        return "no such connection";
    case ERROR_BUFFER_TOO_SMALL:
        return "too many connection profiles";
    case kErrorNoEntry:
        return "connection profile not found";
    case kErrorTimeout:
        return "nmcli did not answer in time";
    default:
        return "nmcli failed";
    }
}

uint32_t CNetworkManagerProvider::RasHangUp(HRASCONN hConn) {
    std::string name;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_links.find(hConn);
        if (it == m_links.end())
            return ERROR_INVALID_HANDLE;
        // Set before nmcli runs and kept if it fails: when the profile was already down, the next
        // status query can still retire the handle.
        it->second.bHangingUp = true;
        name = it->second.strName;
    }
    return ErrorOf(Run({"connection", "down", "id", name}, m_nQueryTimeoutMs));
}
