// SPDX-License-Identifier: MIT
#include "LoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {
// Dates in listings and logs are local; the tests read them in UTC.
const bool kUtc = [] {
    // Runs during static initialization, before a test body can start, so local times come out in
    // UTC from the first test on.
    setenv("TZ", "UTC", 1);
    tzset();
    return true;
}();

constexpr int kReadLimitMs = 120000;
} // namespace

CLoopbackServer::CLoopbackServer() {
    (void)kUtc;
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string and not
    // a literal.
    std::string pattern = std::filesystem::temp_directory_path().string() + "/netlume-XXXXXX";
    m_strDir = mkdtemp(pattern.data());
    std::filesystem::create_directories(Root());
    std::filesystem::create_directories(Path("work"));
    m_server.Initialize(0);
    m_server.SetPort(0);
    m_server.SetDocumentRoot(Root());
}

CLoopbackServer::~CLoopbackServer() {
    // The server stops before its directory goes, so it is not serving from a tree being deleted.
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    m_server.StopServer();
    std::error_code ec;
    std::filesystem::remove_all(m_strDir, ec);
}

bool CLoopbackServer::Start() {
    m_server.SetListenAddress("127.0.0.1");
    // Redirects and CGI programs are told the port actually listened on.
    m_server.SetPort(m_port.Port());
    if (m_port.Port() == 0 || m_server.StartServer() != WEB_OK)
        return false;
    // Set only after a successful start. Until then Port() stays 0 and Connect has no server to
    // reach.
    m_nPort = m_port.Port();
    return true;
}

int CLoopbackServer::Connect() const {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(m_nPort));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string CLoopbackServer::ReadAll(int fd) {
    std::string answer;
    char buf[65536];
    const auto limit = std::chrono::steady_clock::now() + std::chrono::milliseconds(kReadLimitMs);
    while (std::chrono::steady_clock::now() < limit) {
        // Waiting in slices of one second lets the loop look at the overall limit again. A timeout
        // and an interrupted poll both just go round once more.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0)
            continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        // An orderly close (0) and a receive error (-1) end the answer alike, and the bytes
        // gathered so far are still returned.
        if (n <= 0)
            break;
        answer.append(buf, static_cast<size_t>(n));
    }
    return answer;
}

std::string CLoopbackServer::Exchange(const std::string& strRequest, bool bHalfClose) const {
    const int fd = Connect();
    // A marker instead of an empty string, so a failed connect differs from a server that closed
    // without answering.
    if (fd < 0)
        return "<no connection>";
    // MSG_NOSIGNAL turns a write to a closed connection into an error; otherwise SIGPIPE would end
    // the whole test program.
    send(fd, strRequest.data(), strRequest.size(), MSG_NOSIGNAL);
    if (bHalfClose)
        shutdown(fd, SHUT_WR);
    std::string answer = ReadAll(fd);
    close(fd);
    return answer;
}

std::string CLoopbackServer::Get(const std::string& strPath) const {
    return Exchange("GET " + strPath + " HTTP/1.0\r\n\r\n");
}

std::string CLoopbackServer::WriteFile(const std::string& strRelative,
                                       const std::string& strContent, int nMode) const {
    const std::string path = Path(strRelative);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary) << strContent;
    // The mode given at creation is narrowed by the umask, so it is set explicitly afterwards; a
    // CGI script needs its execute bits.
    chmod(path.c_str(), static_cast<mode_t>(nMode));
    return path;
}

std::string BodyOf(const std::string& strAnswer) {
    // Looks for bare line feeds: "HTTP/1.0 200 OK\n\nhi" gives "hi". A header whose lines end in
    // CR LF has no such pair and gives an empty body.
    const size_t end = strAnswer.find("\n\n");
    return end == std::string::npos ? std::string() : strAnswer.substr(end + 2);
}

bool WaitForConnections(CNetlume& server, unsigned int nConnections) {
    // 2000 rounds of 5 ms make roughly ten seconds. The count must equal nConnections at the
    // moment of a look; a higher count does not satisfy it.
    for (int i = 0; i < 2000; ++i) {
        if (server.ConnectionCount() == nConnections)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}
