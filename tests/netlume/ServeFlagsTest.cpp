// SPDX-License-Identifier: MIT
// netlume-serve with its directory flags: the access log, the status page,
// a CGI program outside the document root and an image map.
#include "ReservedPort.h"

#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {
namespace fs = std::filesystem;

// The whole answer to a request, "" when the server cannot be reached; over
// IPv6 loopback when bIPv6.
std::string Exchange(int nPort, const std::string& strRequest, bool bIPv6 = false) {
    const int fd = socket(bIPv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Large enough and suitably aligned for either family; len later tells connect how much of it
    // counts.
    sockaddr_storage storage{};
    socklen_t len = 0;
    if (bIPv6) {
        auto& addr = reinterpret_cast<sockaddr_in6&>(storage);
        addr.sin6_family = AF_INET6;
        addr.sin6_port = htons(static_cast<uint16_t>(nPort));
        // in6addr_loopback is already in network byte order, unlike INADDR_LOOPBACK, which needs
        // htonl.
        addr.sin6_addr = in6addr_loopback;
        len = sizeof addr;
    } else {
        auto& addr = reinterpret_cast<sockaddr_in&>(storage);
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(nPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        len = sizeof addr;
    }
    std::string answer;
    // A refused connection skips the exchange and leaves the answer empty, which the listen
    // address tests rely on.
    if (connect(fd, reinterpret_cast<sockaddr*>(&storage), len) == 0) {
        // The sending side stays open afterwards, so the server has to find the end of a request
        // from its blank line and Content-Length, not from the end of the stream.
        send(fd, strRequest.data(), strRequest.size(), MSG_NOSIGNAL);
        char buf[4096];
        // Only silent seconds count towards the 60, and arriving data does not reset them. A slow
        // answer may therefore take longer in total than a minute.
        for (int waits = 0; waits < 60;) {
            pollfd p{fd, POLLIN, 0};
            if (poll(&p, 1, 1000) <= 0) {
                ++waits;
                continue;
            }
            const ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            answer.append(buf, static_cast<size_t>(n));
        }
    }
    close(fd);
    return answer;
}

void Write(const fs::path& path, const std::string& strText, fs::perms perms = fs::perms(0644)) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << strText;
    // Set after writing because the umask narrows the mode of a new file, and echo.sh has to be
    // executable.
    fs::permissions(path, perms);
}

// Each test gets its own directory and port. A test may start and stop the server several times,
// one process at a time, and reads its messages from serve.out.
class ServeFlags : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = fs::temp_directory_path().string() + "/netlume-serve-XXXXXX";
        m_dir = mkdtemp(pattern.data());
        // These 19 bytes, line feed included, are the size the access log test expects after the
        // status 200.
        Write(m_dir / "www/index.html", "<HTML>hello</HTML>\n");
        // The script repeats its standard input, which shows whether the request body reached the
        // program. It writes its own status line and header.
        Write(m_dir / "programs/cgi/echo.sh",
              "#!/bin/sh\necho 'HTTP/1.0 200 OK'\necho\necho \"got $(cat)\"\n", fs::perms(0755));
        Write(m_dir / "conf/imagemap.cnf", "nav : nav.map\n");
        // A click at 5,5 falls inside the rectangle 0,0 to 99,99 and leads to /index.html; points
        // outside it take the default.
        Write(m_dir / "maps/nav.map", "rect /index.html 0,0 99,99\ndefault /\n");
    }
    void TearDown() override {
        // The server has to be gone before its directory is removed. Stop does nothing further if
        // the test has already called it.
        Stop();
        fs::remove_all(m_dir);
    }

    // Starts the server with the flags; false when it did not come up.
    bool Start(std::vector<std::string> args) {
        m_nPort = m_port.Port();
        // The program path goes in front because it also serves as argv[0]. The caller's flags
        // follow the root and the port.
        args.insert(args.begin(), {PICTOVA_BINARY_DIR "/netlume/serve/netlume-serve", "--root",
                                   (m_dir / "www").string(), "--port", std::to_string(m_nPort)});
        std::vector<char*> argv;
        // The pointers refer to the strings in args, so args must not change or go away until the
        // process has been spawned.
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string out = (m_dir / "serve.out").string();
        // O_TRUNC empties the file for each start. The word "serving" from an earlier run would
        // otherwise pass for this one being ready.
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Has to follow the open: it copies standard output as it is by then, so both streams land
        // in the same file.
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        const int rc = posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0)
            return false;
        // Up to 400 looks 10 ms apart, about four seconds. If time runs out, m_pid stays set, so
        // Stop can still end the process.
        for (int i = 0; i < 400; ++i) {
            if (Output().find("serving") != std::string::npos)
                return true;
            int status = 0;
            // A process that exits before announcing itself is reaped here. Clearing m_pid keeps
            // Stop from signalling a number the system may have given to another process.
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                m_pid = -1;
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    // SIGTERM and the exit status.
    int Stop() {
        // Without a running process this returns the last recorded status, which may come from a
        // start that failed.
        if (m_pid <= 0)
            return m_nExit;
        kill(m_pid, SIGTERM);
        int status = 0;
        // Blocks until the process has ended, so its files are complete and the port is no longer
        // held by it when Stop returns.
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_nExit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_nExit;
    }
    std::string Output() const {
        std::ifstream in(m_dir / "serve.out");
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path m_dir;
    CReservedPort m_port;
    int m_nPort = 0;
    // Greater than 0 only while there is a process to stop and reap.
    pid_t m_pid = -1;
    // The last exit status; -1 before the first exit and after an end by signal.
    int m_nExit = -1;
};
} // namespace

TEST_F(ServeFlags, DirectoryFlagsTakeEffect) {
    ASSERT_TRUE(
        Start({"--log-dir", (m_dir / "logs").string(), "--conf-dir", (m_dir / "conf").string(),
               "--map-dir", (m_dir / "maps").string(), "--cgi-dir",
               (m_dir / "programs/cgi").string(), "--admin", "web@cam.example"}))
        << Output();
    EXPECT_EQ(Exchange(m_nPort, "GET /index.html HTTP/1.0\r\n\r\n").substr(0, 15),
              "HTTP/1.0 200 OK");
    // The three bytes of body arrive at the script's input. Its own status line opens the answer,
    // with bare line feeds as the script wrote them.
    EXPECT_EQ(Exchange(m_nPort, "POST /cgi/echo.sh HTTP/1.0\r\nContent-Length: 3\r\n\r\nx=1"),
              "HTTP/1.0 200 OK\n\ngot x=1\n");
    // No Host header was sent, so the redirect names localhost with the port the server was given.
    EXPECT_NE(
        Exchange(m_nPort, "GET /cgi/imagemap/nav?5,5 HTTP/1.0\r\n\r\n")
            .find("\nLocation: http://localhost:" + std::to_string(m_nPort) + "/index.html\n"),
        std::string::npos);
    // Without click coordinates there is no place to redirect to, and the page that comes back
    // instead carries the address from --admin.
    EXPECT_NE(
        Exchange(m_nPort, "GET /cgi/imagemap/nav HTTP/1.0\r\n\r\n").find("mailto:web@cam.example"),
        std::string::npos);
    // The page counts its own request: one page, one script, two image map requests and this one
    // make the 5 expected below.
    const std::string status = Exchange(m_nPort, "GET /~status HTTP/1.0\r\n\r\n");
    EXPECT_NE(status.find("Hits total:\n</TD>\n<TD align=LEFT valign=CENTER colspan=1 "
                          "rowspan=1>\n5\n"),
              std::string::npos)
        << status;
    // Stopping first makes sure the log is fully written before it is read.
    EXPECT_EQ(Stop(), 0);

    std::vector<std::string> logs;
    for (const auto& entry : fs::directory_iterator(m_dir / "logs"))
        logs.push_back(entry.path().filename().string());
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].rfind("www-access.", 0), 0u);
    std::ifstream log(m_dir / "logs" / logs[0]);
    std::string line;
    std::getline(log, line);
    EXPECT_NE(line.find(" - 0700] \"GET /index.html HTTP/1.0\" 200 19"), std::string::npos) << line;
    // One line for five requests: the program, image map and status requests leave no line in this
    // log.
    EXPECT_FALSE(std::getline(log, line)) << line;
}

TEST_F(ServeFlags, MissingDirectoriesStopTheStart) {
    struct SCase {
        std::vector<std::string> args;
        const char* pMessage;
    };
    Write(m_dir / "plain", "not a directory");
    // The log directory case lacks the parent too. A missing last level alone is no error, as
    // DirectoryFlagsTakeEffect starts with a logs directory that does not exist yet.
    const SCase cases[] = {
        {{"--conf-dir", (m_dir / "nope").string()}, "--conf-dir"},
        {{"--map-dir", (m_dir / "nope").string()}, "--map-dir"},
        {{"--cgi-dir", (m_dir / "plain").string()}, "--cgi-dir"},
        {{"--log-dir", (m_dir / "nope/deeper").string()}, "--log-dir"},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pMessage);
        EXPECT_FALSE(Start(c.args));
        // Start recorded this status when it reaped the process, so no Stop is needed between
        // cases.
        EXPECT_EQ(m_nExit, 2);
        EXPECT_NE(Output().find(std::string("netlume-serve: ") + c.pMessage), std::string::npos)
            << Output();
    }
}

// Where it listens, the types file and the Host of redirects.
TEST_F(ServeFlags, ListenAddressTypesAndHost) {
    // Mixes good entries with a comment line, a trailing comment and a line without a type. The
    // jpg entry contradicts a built-in one, which is the one that wins.
    Write(m_dir / "mime.types", "# a comment\nimage/png png\ntext/css  css # trailing\n"
                                "image/x-other jpg\nbad-line\n");
    Write(m_dir / "www/a.png", "png");
    Write(m_dir / "www/a.css", "css");
    Write(m_dir / "www/a.jpg", "jpg");
    Write(m_dir / "www/sub/index.html", "sub");
    auto type = [&](const std::string& strPath, bool bIPv6) {
        const std::string answer = Exchange(m_nPort, "GET " + strPath + " HTTP/1.0\r\n\r\n", bIPv6);
        const size_t at = answer.find("Content-type: ");
        // 14 is the length of "Content-type: ", so the result runs from there to the line end.
        // Without the header the whole answer is returned, which makes a failed comparison
        // readable.
        return at == std::string::npos ? answer : answer.substr(at + 14, answer.find('\n', at) - at - 14);
    };

    // Every address by default: IPv4 and IPv6 clients alike.
    ASSERT_TRUE(Start({"--mime-types", (m_dir / "mime.types").string()})) << Output();
    EXPECT_EQ(type("/a.png", false), "image/png");
    EXPECT_EQ(type("/a.css", true), "text/css");
    EXPECT_EQ(type("/a.jpg", false), "image/jpeg") << "built-in entries stay";
    // The redirect takes host and port from the Host header, even though port 8000 is not the one
    // the server listens on.
    EXPECT_NE(Exchange(m_nPort, "GET /sub HTTP/1.0\r\nHost: cam.lan:8000\r\n\r\n")
                  .find("\nLocation: http://cam.lan:8000/sub/index.html\n"),
              std::string::npos);
    EXPECT_EQ(Stop(), 0);

    // One address only.
    ASSERT_TRUE(Start({"--listen", "[::1]"})) << Output();
    // The empty answer means that no connection was made: a server on ::1 alone is out of reach
    // over IPv4. The request over IPv6 then shows that it is running.
    EXPECT_EQ(Exchange(m_nPort, "GET /a.png HTTP/1.0\r\n\r\n", false), "");
    EXPECT_EQ(Exchange(m_nPort, "GET /index.html HTTP/1.0\r\n\r\n", true).substr(0, 15),
              "HTTP/1.0 200 OK");
    EXPECT_EQ(Stop(), 0);
    ASSERT_TRUE(Start({"--listen", "127.0.0.1"})) << Output();
    EXPECT_EQ(Exchange(m_nPort, "GET /a.png HTTP/1.0\r\n\r\n", true), "");
    EXPECT_EQ(Exchange(m_nPort, "GET /index.html HTTP/1.0\r\n\r\n", false).substr(0, 15),
              "HTTP/1.0 200 OK");
    EXPECT_EQ(Stop(), 0);

    for (const char* pBad : {"--listen=cam.lan", "--mime-types=missing"}) {
        SCOPED_TRACE(pBad);
        const std::string arg = pBad;
        const size_t eq = arg.find('=');
        std::string value = arg.substr(eq + 1);
        // The scratch path is known only at run time, so the table holds a placeholder that is
        // replaced here.
        if (value == "missing")
            value = (m_dir / "missing.types").string();
        EXPECT_FALSE(Start({arg.substr(0, eq), value}));
        // On the first pass m_nExit still holds the 0 of the Stop above, so this also shows that
        // the failed start recorded a status of its own.
        EXPECT_NE(m_nExit, 0);
        EXPECT_NE(Output().find("netlume-serve: "), std::string::npos) << Output();
    }
}
