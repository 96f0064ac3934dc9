#include "CGIProcess.h"

#include "Clock.h"
#include "ConnectionThreads.h"
#include "StringTable.h"
#include "netlume/Netlume.h"
#include "netlume/RequestHeaders.h"
#include "netlume/WebSocket.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
constexpr unsigned int kPollSliceMs = 100;
constexpr size_t kCopyChunk = 65536;

std::string TemporaryDirectory() {
    const char* p = std::getenv("TMPDIR");
    return p && *p ? p : "/tmp";
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}
} // namespace

CCGIProcess::CCGIProcess(const std::string& strScriptPath, CNetlume& server, CWEBSocket& socket,
                         const CRequestHeaders& request)
    : m_nContentLength(std::max(0, request.m_nContentLength)), m_strScriptPath(strScriptPath),
      m_socket(socket), m_server(server), m_request(request) {
    BuildEnvironment();
}

CCGIProcess::~CCGIProcess() {
    for (int fd : {m_hInput, m_hOutput})
        if (fd >= 0)
            close(fd);
    for (const std::string& name : {m_strInputFileName, m_strOutputFileName})
        if (!name.empty())
            unlink(name.c_str());
}

void CCGIProcess::BuildEnvironment() {
    auto add = [this](const char* pName, const std::string& strValue) {
        m_environment.push_back(std::string(pName) + "=" + strValue);
    };
    std::string accept;
    for (const std::string& type : m_request.m_acceptedTypes)
        accept += (accept.empty() ? "" : ", ") + type;
    add("SERVER_SOFTWARE", NetlumeString(IDS_SERVER_SOFTWARE));
    add("SERVER_NAME", m_server.GetServerName());
    add("SERVER_PORT", m_server.GetServerPortString());
    add("SERVER_PROTOCOL", "HTTP/1.0");
    add("HTTP_HOST", m_server.GetServerName());
    add("HTTP_USER_AGENT", m_request.m_strUserAgent);
    add("HTTP_REFERRER", m_request.m_strReferer);
    add("HTTP_ACCEPT", accept);
    add("REQUEST_METHOD", "POST");
    add("REMOTE_ADDR", m_socket.ClientIP());
    add("REMOTE_HOST", m_server.PerformDNSLookup() ? m_socket.ClientDNS() : "UKNOWN");
    add("GATEWAY_INTERFACE", "CGI/1.1");
    add("DOCUMENT_ROOT", m_server.GetRootDirectory());
    add("CONTENT_LENGTH", std::to_string(m_nContentLength));
    add("CONTENT_TYPE", "application/x-www-form-urlencoded");
    add("SCRIPT_NAME", m_strScriptPath);
    add("SCRIPT_FILENAME", m_strScriptPath);
    if (m_request.m_bKeepAlive)
        add("HTTP_CONNECTION", "Keep-Alive");
    if (!m_request.m_strRequestLineQuery.empty())
        add("QUERY_STRING", m_request.m_strRequestLineQuery);
}

std::vector<std::string> CCGIProcess::CommandLine() const {
    const bool bPerl = m_strScriptPath.find(".pl") != std::string::npos ||
                       m_strScriptPath.find(".PL") != std::string::npos;
    if (bPerl)
        return {m_server.GetPerlPath(), m_strScriptPath};
    return {m_strScriptPath};
}

void CCGIProcess::Run() {
    if (static_cast<unsigned int>(m_nContentLength) > m_server.GetCGIMaxBody()) {
        m_socket.Trace("CCGIProcess: request body longer than the limit, request ended.\n", 0);
        return;
    }
    if (!CreateFiles()) {
        m_socket.Trace("CCGIProcess: cannot create the temporary files.\n", 0);
        return;
    }
    if (!CopyBody())
        return;
    pid_t pid = -1;
    if (!Start(pid)) {
        m_socket.Trace("CCGIProcess: cannot start " + m_strScriptPath + "\n", 0);
        return;
    }
    if (!Wait(pid))
        return;
    struct stat st {};
    if (fstat(m_hOutput, &st) == 0 && st.st_size > 0)
        m_socket.SendFileDescriptor(m_hOutput, st.st_size);
}

bool CCGIProcess::CreateFiles() {
    const std::string pattern = TemporaryDirectory() + "/CGIXXXXXX";
    for (auto [name, fd] :
         {std::pair{&m_strInputFileName, &m_hInput}, std::pair{&m_strOutputFileName, &m_hOutput}}) {
        std::string path = pattern;
        *fd = mkostemp(path.data(), O_CLOEXEC);
        if (*fd < 0)
            return false;
        *name = path;
    }
    return true;
}

bool CCGIProcess::CopyBody() {
    // The body is bounded by the limit checked before; it goes to the file in
    // pieces, so no buffer of its whole length is needed. A client that
    // stops sending gets the receive time-out, and the whole body the wait.
    CLineReader& reader = m_socket.Reader();
    reader.SetDeadline(&m_server.Clock(), kWaitMs);
    std::string chunk(std::min<size_t>(kCopyChunk, static_cast<size_t>(m_nContentLength)), '\0');
    size_t left = static_cast<size_t>(m_nContentLength);
    bool bWritten = true;
    while (left > 0 && bWritten) {
        const int want = static_cast<int>(std::min(left, chunk.size()));
        const int got = reader.Read(chunk.data(), want);
        if (got > 0)
            bWritten = WriteAll(m_hInput, chunk.data(), static_cast<size_t>(got));
        if (got < want)
            break; // the connection ended first: the program gets what came
        left -= static_cast<size_t>(got);
    }
    reader.SetDeadline(nullptr, 0);
    if (!bWritten || lseek(m_hInput, 0, SEEK_SET) != 0) {
        m_socket.Trace("CCGIProcess: cannot write the request body to its file.\n", 0);
        return false;
    }
    return true;
}

bool CCGIProcess::Start(pid_t& pid) {
    const std::vector<std::string> command = CommandLine();
    if (command.front().empty())
        return false;
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    envp.reserve(m_environment.size() + 1);
    for (const std::string& e : m_environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, m_hInput, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, m_hOutput, STDOUT_FILENO);

    // Its own process group, so that the program and whatever it starts can
    // be stopped together; signals as a fresh program expects them.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none, defaults;
    sigemptyset(&none);
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM})
        sigaddset(&defaults, sig);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK |
                                        POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);

    const int rc = posix_spawn(&pid, argv[0], &actions, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return rc == 0;
}

int CCGIProcess::Wait(pid_t pid) {
    const CConnectionThreads::CWaitScope waiting;
    IClock& clock = m_server.Clock();
    const uint32_t start = clock.GetTickCount();
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    int result = 1;
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid)
            break;
        // ECHILD: the host lets ended children go without a wait; the
        // program is gone all the same.
        if (r < 0 && errno == ECHILD)
            break;
        if (r < 0 && errno != EINTR) {
            result = 0;
            break;
        }
        const uint32_t elapsed = clock.GetTickCount() - start;
        if (elapsed >= kWaitMs) {
            // A program still running at the time-out is stopped with
            // everything it started; what it wrote so far is the answer.
            m_socket.Trace("CCGIProcess: " + m_strScriptPath + " timed out, stopped.\n", 0);
            kill(-pid, SIGKILL);
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            break;
        }
        const uint32_t slice = std::min(kPollSliceMs, kWaitMs - elapsed);
        if (pidFd >= 0) {
            pollfd p{pidFd, POLLIN, 0};
            poll(&p, 1, static_cast<int>(slice));
        } else {
            clock.Sleep(slice);
        }
    }
    if (pidFd >= 0)
        close(pidFd);
    return result;
}
