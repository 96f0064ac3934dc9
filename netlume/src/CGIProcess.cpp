// SPDX-License-Identifier: MIT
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
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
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

CCGIProcess::CCGIProcess(const std::string& strScriptPath, int nProgramFd, CNetlume& server,
                         CWEBSocket& socket, const CRequestHeaders& request, std::string strUser)
    : m_nContentLength(std::max(0, request.m_nContentLength)), m_strScriptPath(strScriptPath),
      m_socket(socket), m_server(server), m_request(request), m_nProgramFd(nProgramFd),
      m_strUser(std::move(strUser)) {
    BuildEnvironment();
}

CCGIProcess::~CCGIProcess() {
    for (int fd : {m_hInput, m_hOutput, m_nProgramFd, m_nPipeRead, m_nStopWrite})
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
    if (!m_strUser.empty()) {
        add("AUTH_TYPE", "Basic");
        add("REMOTE_USER", m_strUser);
    }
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

namespace {
// The reaper's part, run in a forked child of a threaded process: only
// system calls, no allocation.

// The first child pid listed in the reaper's children file, 0 when none.
pid_t FirstChild(int nProcFd) {
    char text[32];
    const ssize_t n = pread(nProcFd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    pid_t pid = 0;
    for (ssize_t i = 0; i < n && text[i] >= '0' && text[i] <= '9'; ++i)
        pid = pid * 10 + (text[i] - '0');
    return pid;
}

// Stops every process left beneath the reaper. Orphans of a stopped child
// come to the reaper in turn, so this repeats until nobody is left.
void StopDescendants(int nProcFd) {
    if (nProcFd < 0) {
        // No list of children: the process group at least (the reaper's own
        // included, which ends it).
        kill(0, SIGKILL);
        _exit(0);
    }
    for (int nRound = 0; nRound < 100000; ++nRound) {
        const pid_t child = FirstChild(nProcFd);
        if (child > 0)
            kill(child, SIGKILL);
        int status = 0;
        const pid_t r = waitpid(-1, &status, child > 0 ? 0 : WNOHANG);
        if (r < 0 && errno == ECHILD)
            return;
        if (r == 0) {
            // A child not listed yet (a fork in flight).
            const timespec pause{0, 1000000};
            nanosleep(&pause, nullptr);
        }
    }
}

// The reaper's descriptors, fixed so that nothing else of the server's
// stays open in it (other clients' connections among them).
constexpr int kStopFd = 3;
constexpr int kProgramFd = 4;

// Runs in the forked child: becomes the reaper of the program it starts
// and of all that one starts, and stops them all when the program ends or
// the stop line closes.
[[noreturn]] void RunReaper(const char* pInterpreter, char* const* argv, char* const* envp) {
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    char procPath[64] = "/proc/self/task/";
    {
        // "/proc/self/task/<pid>/children", the pid written by hand.
        char digits[16];
        int n = 0;
        for (pid_t v = getpid(); v > 0 && n < 15; v /= 10)
            digits[n++] = static_cast<char>('0' + v % 10);
        size_t len = sizeof "/proc/self/task/" - 1;
        while (n > 0)
            procPath[len++] = digits[--n];
        const char tail[] = "/children";
        for (size_t i = 0; i < sizeof tail; ++i)
            procPath[len + i] = tail[i];
    }
    const int nProcFd = open(procPath, O_RDONLY | O_CLOEXEC);
    const pid_t program = fork();
    if (program == 0) {
        close(kStopFd);
        if (pInterpreter) {
            execve(pInterpreter, argv, envp);
        } else {
            // A binary runs from a descriptor closed on exec; a script needs
            // it open, as the kernel hands it to its interpreter by number.
            fcntl(kProgramFd, F_SETFD, FD_CLOEXEC);
            syscall(SYS_execveat, kProgramFd, "", argv, envp, AT_EMPTY_PATH);
            if (errno == ENOENT) {
                fcntl(kProgramFd, F_SETFD, 0);
                syscall(SYS_execveat, kProgramFd, "", argv, envp, AT_EMPTY_PATH);
            }
        }
        _exit(127);
    }
    // The reaper keeps no end of the program's output open.
    close(STDOUT_FILENO);
    close(kProgramFd);
    int status = 0;
    while (program > 0) {
        pollfd p{kStopFd, POLLIN, 0};
        // The stop line closing (the server done, or gone) ends the wait.
        if (poll(&p, 1, 50) > 0)
            break;
        const pid_t r = waitpid(-1, &status, WNOHANG);
        if (r == program || (r < 0 && errno == ECHILD))
            break;
    }
    StopDescendants(nProcFd);
    _exit(0);
}
} // namespace

bool CCGIProcess::Start(pid_t& pid) {
    const std::vector<std::string> command = CommandLine();
    if (command.front().empty() || m_nProgramFd < 0)
        return false;
    const bool bInterpreter = command.size() > 1;
    int outPipe[2], stopPipe[2];
    if (pipe2(outPipe, O_CLOEXEC) != 0)
        return false;
    if (pipe2(stopPipe, O_CLOEXEC) != 0) {
        close(outPipe[0]);
        close(outPipe[1]);
        return false;
    }
    std::vector<char*> argv;
    for (const std::string& a : command)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // The interpreter reads the script from its descriptor, not its name.
    char scriptArg[] = "/dev/fd/4";
    static_assert(kProgramFd == 4);
    if (bInterpreter)
        argv[1] = scriptArg;
    std::vector<char*> envp;
    envp.reserve(m_environment.size() + 1);
    for (const std::string& e : m_environment)
        envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0) {
        for (int fd : {outPipe[0], outPipe[1], stopPipe[0], stopPipe[1]})
            close(fd);
        return false;
    }
    if (child == 0) {
        // Its own process group; signals as a fresh program expects them.
        setpgid(0, 0);
        for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD, SIGALRM})
            signal(sig, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Standard input and output, the stop line and the program at
        // fixed numbers; every other descriptor closed.
        const int stopFd = fcntl(stopPipe[0], F_DUPFD, kProgramFd + 1);
        const int programFd = fcntl(m_nProgramFd, F_DUPFD, kProgramFd + 1);
        if (stopFd < 0 || programFd < 0 || dup2(m_hInput, STDIN_FILENO) < 0 ||
            dup2(outPipe[1], STDOUT_FILENO) < 0 || dup2(stopFd, kStopFd) < 0 ||
            dup2(programFd, kProgramFd) < 0)
            _exit(127);
        close_range(kProgramFd + 1, ~0U, 0);
        RunReaper(bInterpreter ? argv[0] : nullptr, argv.data(), envp.data());
    }
    close(outPipe[1]);
    close(stopPipe[0]);
    m_nPipeRead = outPipe[0];
    m_nStopWrite = stopPipe[1];
    pid = child;
    return true;
}

bool CCGIProcess::Spool(unsigned long long& nSpooled) {
    char buffer[kCopyChunk];
    for (;;) {
        const ssize_t n = read(m_nPipeRead, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return true;
        if (n <= 0)
            return false;
        const unsigned long long nCap = m_server.GetCGIMaxOutput();
        const size_t nKeep = static_cast<size_t>(
            std::min<unsigned long long>(static_cast<unsigned long long>(n), nCap - nSpooled));
        if (nKeep > 0 && !WriteAll(m_hOutput, buffer, nKeep))
            return false;
        nSpooled += nKeep;
        if (nSpooled >= nCap)
            return false;
    }
}

int CCGIProcess::Wait(pid_t pid) {
    const CConnectionThreads::CWaitScope waiting;
    IClock& clock = m_server.Clock();
    const uint32_t start = clock.GetTickCount();
    const int pidFd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    fcntl(m_nPipeRead, F_SETFL, O_NONBLOCK);
    unsigned long long nSpooled = 0;
    bool bOutputOpen = true;
    bool bReaped = false;
    int result = 1;
    auto stop = [this] {
        if (m_nStopWrite >= 0)
            close(m_nStopWrite);
        m_nStopWrite = -1;
    };
    for (;;) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // ECHILD: the host lets ended children go without a wait; the
        // reaper is gone all the same.
        if (r == pid || (r < 0 && errno == ECHILD)) {
            bReaped = true;
            break;
        }
        if (r < 0 && errno != EINTR) {
            result = 0;
            break;
        }
        if (bOutputOpen && !Spool(nSpooled)) {
            bOutputOpen = false;
            if (nSpooled >= m_server.GetCGIMaxOutput()) {
                m_socket.Trace("CCGIProcess: " + m_strScriptPath +
                                   " wrote more than the output limit, stopped.\n",
                               0);
                stop();
            }
        }
        const uint32_t elapsed = clock.GetTickCount() - start;
        if (elapsed >= kWaitMs) {
            // A program still running at the time-out is stopped with
            // everything it started; what it wrote so far is the answer.
            m_socket.Trace("CCGIProcess: " + m_strScriptPath + " timed out, stopped.\n", 0);
            stop();
            break;
        }
        const uint32_t slice = std::min(kPollSliceMs, kWaitMs - elapsed);
        pollfd p[2] = {{pidFd, POLLIN, 0}, {bOutputOpen ? m_nPipeRead : -1, POLLIN, 0}};
        if (pidFd >= 0 || bOutputOpen)
            poll(p, 2, static_cast<int>(slice));
        else
            clock.Sleep(slice);
    }
    if (!bReaped) {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // Everything the program started is gone: what is left in the pipe
    // ends, bounded by the cap.
    while (bOutputOpen && Spool(nSpooled)) {
        pollfd p{m_nPipeRead, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            break;
    }
    stop();
    if (pidFd >= 0)
        close(pidFd);
    return result;
}
