// SPDX-License-Identifier: MIT
// One CGI program run for a POST: the body goes to a temporary file that
// becomes the program's standard input, its standard output is spooled
// through a pipe into a second one (up to the server's output cap), and that
// file is the whole answer. The program runs under a small reaper process:
// when it ends, times out or passes the cap, the reaper stops every process
// it left behind, including those that started sessions of their own.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

class CNetlume;
class CRequestHeaders;
class CWEBSocket;

class CCGIProcess {
public:
    // How long the program may run (ms) before it is stopped and what it
    // wrote so far is sent.
    static constexpr unsigned int kWaitMs = 60000;

    // nProgramFd is the program opened beneath the root (taken over): it is
    // what runs, whatever its path names by then.
    // strUser is whom the access gate let in, for REMOTE_USER (empty: anyone).
    CCGIProcess(const std::string& strScriptPath, int nProgramFd, CNetlume& server,
                CWEBSocket& socket, const CRequestHeaders& request, std::string strUser = {});
    // Closes and deletes both temporary files.
    ~CCGIProcess();
    CCGIProcess(const CCGIProcess&) = delete;
    CCGIProcess& operator=(const CCGIProcess&) = delete;

    // Reads the body, runs the program and sends its output; nothing is sent
    // when the body is too long, a file cannot be made, or the program cannot
    // be started or waited for.
    void Run();

    // The "NAME=value" entries the program gets, and nothing else.
    const std::vector<std::string>& Environment() const { return m_environment; }
    // The program and its arguments: the Perl interpreter for ".pl" scripts.
    std::vector<std::string> CommandLine() const;

private:
    void BuildEnvironment();
    bool CreateFiles();
    bool CopyBody();
    bool Start(pid_t& pid);
    // Spools the output until the program and all it started are gone (or
    // were stopped at the time-out or the cap); 1 then, 0 when the wait
    // failed.
    int Wait(pid_t pid);
    // Appends what the pipe holds to the output file; false at its end.
    bool Spool(unsigned long long& nSpooled);

    int m_nContentLength;
    std::string m_strScriptPath;
    CWEBSocket& m_socket;
    CNetlume& m_server;
    const CRequestHeaders& m_request;
    std::string m_strInputFileName;
    std::string m_strOutputFileName;
    int m_hInput = -1;
    int m_hOutput = -1;
    int m_nProgramFd = -1;
    // The program's standard output, and the line whose closing tells the
    // reaper to stop everything.
    int m_nPipeRead = -1;
    int m_nStopWrite = -1;
    std::string m_strUser;
    std::vector<std::string> m_environment;
};
