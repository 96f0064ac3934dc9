// SPDX-License-Identifier: GPL-3.0-or-later
// The MJPEG stream's reader thread against a loopback server of the test's
// own; the whole-program cases are in network_camera_test.py.
#include "MjpegStreamSource.h"
#include "CameraUrl.h"
#include "FrameCodec.h"
#include "Loopback.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Answers every connection with `head`, then, when it is a stream, a part
// of the picture every 10 ms until the client goes or the server stops.
class CStreamServer {
public:
    // With bStream false the connection is closed right after the head. The socket listens before
    // the thread starts, so a client that connects as soon as the constructor returns is queued,
    // not refused.
    explicit CStreamServer(std::string head, bool bStream = true)
        : m_strHead(std::move(head)), m_bStream(bStream) {
        SFrame frame;
        frame.width = 64;
        frame.height = 48;
        frame.rgb.assign(64 * 48 * 3, 0x80);
        m_picture = CFrameCodec::EncodeJpeg(frame, 75);
        m_fd = BindLoopbackSocket(m_nPort);
        ::listen(m_fd, 8);
        m_thread = std::thread([this] { Serve(); });
    }
    // The flag goes first so that streaming loops end, then the shutdown wakes the blocked accept,
    // whose failure ends Serve. An Answer still waiting for its request ends only when its client
    // closes, so clients should be gone by now; the tests declare the source after the server,
    // which destroys it earlier.
    ~CStreamServer() {
        m_bStop = true;
        ::shutdown(m_fd, SHUT_RDWR);
        ::close(m_fd);
        // Serve appends to m_clients, so it must have ended before the list is walked.
        m_thread.join();
        for (std::thread& t : m_clients)
            t.join();
    }
    std::string Url() const {
        return "mjpeg+http://127.0.0.1:" + std::to_string(m_nPort) + "/video";
    }
    int Connections() const { return m_nConnections; }
    int Open() const { return m_nOpen; }

private:
    void Serve() {
        for (;;) {
            const int client = ::accept(m_fd, nullptr, nullptr);
            if (client < 0)
                return;
            // Counted before the answering thread exists, so a client that has received any answer
            // is already included and a test may check the total straight after a grab.
            ++m_nConnections;
            m_clients.emplace_back([this, client] { Answer(client); });
        }
    }
    void Answer(int client) {
        ++m_nOpen;
        std::string request;
        char buffer[1024];
        // TCP may deliver the request in pieces, so they are gathered until the blank line that
        // ends its headers.
        while (request.find("\r\n\r\n") == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            request.append(buffer, static_cast<size_t>(n));
        }
        bool bOk = Send(client, m_strHead);
        while (bOk && m_bStream && !m_bStop) {
            // The length covers the JPEG alone, not the line break sent after it. The delimiter is
            // the boundary named in kStreamHead with two dashes before it; the two must change
            // together.
            const std::string part = "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                     std::to_string(m_picture.size()) + "\r\n\r\n";
            bOk = Send(client, part) &&
                  Send(client, std::string(m_picture.begin(), m_picture.end()) + "\r\n");
            std::this_thread::sleep_for(10ms);
        }
        ::close(client);
        // Lowered after the close, so Open() at 0 means that the sockets of all counted
        // connections are closed.
        --m_nOpen;
    }
    // Without MSG_NOSIGNAL, writing to a connection the client has closed would raise SIGPIPE and
    // end the test program. A partial send counts as failure too and ends the stream.
    static bool Send(int fd, const std::string& bytes) {
        return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    std::string m_strHead;
    bool m_bStream;
    // Filled before the first thread starts and only read afterwards, so the client threads share
    // it without a lock.
    std::vector<uint8_t> m_picture;
    int m_fd = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::atomic<int> m_nConnections{0};
    std::atomic<int> m_nOpen{0};
    std::thread m_thread;
    std::vector<std::thread> m_clients;
};

constexpr const char* kStreamHead =
    "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n\r\n";

// The callback holds this object's address, so an instance must stay where it was built while the
// status can still report.
struct SStatus {
    CDeviceStatus status;
    std::vector<std::string> lines;
    SStatus() {
        status.SetCallback([this](const std::string& line) { lines.push_back(line); });
    }
};

TEST(MjpegStreamSource, EachGrabTakesANewPictureOverOneConnection) {
    CStreamServer server(kStreamHead);
    SStatus status;
    CCameraUrl url;
    ASSERT_TRUE(CCameraUrl::Parse(server.Url(), url));
    CMjpegStreamSource source(url, {"", "", 2}, status.status);
    ASSERT_TRUE(source.Open());
    SFrame frame;
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(source.Grab(frame)) << (status.lines.empty() ? "" : status.lines.back());
        EXPECT_EQ(64, frame.width);
        EXPECT_EQ(48, frame.height);
        // The picture is handed over still compressed: the size is set, but the bytes are in
        // frame.jpeg.
        EXPECT_TRUE(frame.rgb.empty());
        int32_t w = 0, h = 0;
        EXPECT_EQ(CFrameCodec::JpegCheck::Complete,
                  CFrameCodec::InspectJpeg(frame.jpeg.data(), frame.jpeg.size(), w, h));
    }
    EXPECT_EQ(1, server.Connections());
    EXPECT_EQ(std::make_pair(64, 48), source.CurrentSize());

    // Closing ends the reader and its connection at once.
    const auto started = std::chrono::steady_clock::now();
    source.Close();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
    // The server notices the closed connection only when a send fails, so the count may lag behind
    // Close(); this waits up to 300 * 10 ms = 3 s.
    for (int i = 0; i < 300 && server.Open() > 0; ++i)
        std::this_thread::sleep_for(10ms);
    EXPECT_EQ(0, server.Open());
    EXPECT_TRUE(status.lines.empty());

    // The next grab connects again.
    ASSERT_TRUE(source.Grab(frame));
    EXPECT_EQ(2, server.Connections());
}

TEST(MjpegStreamSource, AFailureIsOneLineAndTheNextTryWaitsForTheBackOff) {
    CStreamServer server("HTTP/1.0 503 Service Unavailable\r\nContent-Type: text/plain\r\n\r\n",
                         false);
    SStatus status;
    CCameraUrl url;
    ASSERT_TRUE(CCameraUrl::Parse(server.Url(), url));
    CMjpegStreamSource source(url, {"", "", 2}, status.status);
    SFrame frame;
    EXPECT_FALSE(source.Grab(frame));
    // Fails without touching the network, as the connection count below shows.
    EXPECT_FALSE(source.Grab(frame));
    EXPECT_EQ(1, server.Connections()) << "asked again within the back-off";
    EXPECT_EQ(std::vector<std::string>{"Camera: " + server.Url() +
                                       " answered HTTP 503 instead of a picture"},
              status.lines);
    EXPECT_EQ(DevError::BadAnswer, status.status.LastError());
    // The margin of 100 ms puts the next grab clearly past the first back-off, so it must connect
    // again.
    std::this_thread::sleep_for(CBackOff::kFirst + 100ms);
    EXPECT_FALSE(source.Grab(frame));
    EXPECT_EQ(2, server.Connections());
    EXPECT_EQ(1u, status.lines.size()) << "the same condition is not said again";
}

} // namespace
