// One CGI program run for a POST: the body goes to a temporary file that
// becomes the program's standard input, its standard output goes to a
// second one, and that file is the whole answer.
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

    CCGIProcess(const std::string& strScriptPath, CNetlume& server, CWEBSocket& socket,
                const CRequestHeaders& request);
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
    // 1 when the program ended or was stopped at the time-out, 0 when the
    // wait failed.
    int Wait(pid_t pid);

    int m_nContentLength;
    std::string m_strScriptPath;
    CWEBSocket& m_socket;
    CNetlume& m_server;
    const CRequestHeaders& m_request;
    std::string m_strInputFileName;
    std::string m_strOutputFileName;
    int m_hInput = -1;
    int m_hOutput = -1;
    std::vector<std::string> m_environment;
};
