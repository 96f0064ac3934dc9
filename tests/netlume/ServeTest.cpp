// SPDX-License-Identifier: MIT
// netlume-serve as a user runs it: its start line, its answer, its stop.
#include "ReservedPort.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {
const std::string kServe = PICTOVA_BINARY_DIR "/netlume/serve/netlume-serve";

// The defaults of -1 are what a caller sees when Spawn could not make its pipes. Otherwise the
// test owns both read ends and closes them itself, and WaitExit reaps the process.
struct SChild {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};

SChild Spawn(const std::vector<std::string>& args) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0)
        return {};
    SChild child;
    child.pid = fork();
    if (child.pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        // argv holds bare pointers into kServe and args; both outlive the execv call, which also
        // needs the closing null pointer.
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(kServe.c_str()));
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(kServe.c_str(), argv.data());
        // Reached only if execv fails. The 127 arrives through WaitExit as a status none of the
        // tests expect, and _exit skips the exit handlers copied from the test process.
        _exit(127);
    }
    // The parent gives up its write ends so that ReadLine sees end of file once the child is gone,
    // not just a poll timeout.
    close(out[1]);
    close(err[1]);
    child.out = out[0];
    child.err = err[0];
    return child;
}

// One line from the pipe, waiting at most 20 s (a safety bound, not a check).
std::string ReadLine(int fd) {
    // Reading byte by byte leaves whatever follows the line feed in the pipe. A timeout, end of
    // file, an error or 1000 characters also end the line, so an empty result can mean that
    // nothing came. The poll limit starts anew for each byte.
    std::string line;
    char c;
    while (line.size() < 1000) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 20000) <= 0 || read(fd, &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    return line;
}

// Polls 400 times at 50 ms, about 20 s. A normal exit gives its own status, a death by signal 128
// plus the signal number (SIGTERM, 15, gives 143), and a child that had to be killed here gives
// -1.
int WaitExit(pid_t pid) {
    int status = 0;
    for (int i = 0; i < 400; ++i) {
        if (waitpid(pid, &status, WNOHANG) == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        usleep(50000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

// Binding to port 0 lets the kernel choose, and getsockname tells which port it was. The socket
// stays open in holder, so the port remains taken until the caller closes it.
int FreePort(int& holder) {
    holder = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(holder, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    getsockname(holder, reinterpret_cast<sockaddr*>(&addr), &len);
    return ntohs(addr.sin_port);
}

// Sends one request and reads until the server closes the connection, which marks the end of an
// HTTP/1.0 answer. A failed connect gives an empty string.
std::string Fetch(int port, const std::string& request) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        char buf[4096];
        ssize_t n;
        while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
            answer.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    return answer;
}

class ServeTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X's, so the pattern has to be a writable array.
        char pattern[] = "/tmp/netlume-serve-XXXXXX";
        m_dir = mkdtemp(pattern);
        std::filesystem::create_directories(m_dir + "/Web Docs/pics");
        std::filesystem::create_directories(m_dir + "/Photos");
        std::ofstream(m_dir + "/Web Docs/index.html") << "home\n";
        std::ofstream(m_dir + "/Photos/a.jpg") << "photo";
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string m_dir;
};

// Reading the start line first makes the test wait until the server has announced itself; the
// fetches follow only then.
TEST_F(ServeTest, ServesUntilSignalled) {
    for (int sig : {SIGTERM, SIGINT}) {
        const CReservedPort reserved;
        const int port = reserved.Port();
        const std::string root = m_dir + "/Web Docs";
        SChild child = Spawn({"--root", root, "--port", std::to_string(port), "--alias",
                              "/pics=" + m_dir + "/Photos", "--name", "cam.example"});
        ASSERT_GT(child.pid, 0);
        EXPECT_EQ(ReadLine(child.out),
                  "netlume-serve: serving " + root + " on port " + std::to_string(port));
        EXPECT_NE(Fetch(port, "GET /index.html HTTP/1.0\r\n\r\n").find("\n\nhome\n"),
                  std::string::npos);
        EXPECT_NE(Fetch(port, "GET /pics/a.jpg HTTP/1.0\r\n\r\n").find("\n\nphoto"),
                  std::string::npos);
        EXPECT_NE(
            Fetch(port, "GET / HTTP/1.0\r\n\r\n")
                .find("Location: http://cam.example:" + std::to_string(port) + "/index.html\n"),
            std::string::npos);
        // Status 0 shows that the program handled the signal: the default action would come back
        // as 143 for SIGTERM or 130 for SIGINT.
        kill(child.pid, sig);
        EXPECT_EQ(WaitExit(child.pid), 0) << "signal " << sig;
        close(child.out);
        close(child.err);
    }
}

TEST_F(ServeTest, PortInUseIsOneLineAndExitOne) {
    int holder;
    const int port = FreePort(holder);
    // The holder stays bound and listening until the child has been reaped, so the child meets a
    // taken port however late it tries.
    listen(holder, 1);
    SChild child = Spawn({"--root", m_dir + "/Web Docs", "--port", std::to_string(port)});
    EXPECT_EQ(ReadLine(child.err), "netlume-serve: cannot listen on port " + std::to_string(port) +
                                       ": Address already in use");
    EXPECT_EQ(WaitExit(child.pid), 1);
    close(holder);
    close(child.out);
    close(child.err);
}

TEST_F(ServeTest, CommandLineErrors) {
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--help"}, 0},
        {{}, 2},
        {{"--root"}, 2},
        {{"--root", "/nonexistent-netlume-root"}, 2},
        {{"--root", "/tmp", "--port", "http"}, 2},
        {{"--root", "/tmp", "--port", "70000"}, 2},
        {{"--root", "/tmp", "--alias", "pics=/tmp"}, 2},
        {{"--root", "/tmp", "--bogus"}, 2},
    };
    for (const Case& c : cases) {
        SChild child = Spawn(c.args);
        // Help is expected on standard output and complaints on standard error, so the expected
        // status picks the pipe to read.
        const std::string first = ReadLine(c.status == 0 ? child.out : child.err);
        EXPECT_EQ(WaitExit(child.pid), c.status) << first;
        EXPECT_FALSE(first.empty());
        close(child.out);
        close(child.err);
    }
}
} // namespace
