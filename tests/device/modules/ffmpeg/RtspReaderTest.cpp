// SPDX-License-Identifier: GPL-3.0-or-later
// The RTSP reader against GStreamer's RTSP server on loopback: the codecs
// and transports cameras use, the colours and sizes that come out, and the
// ways a connection fails.
#include "RtspReader.h"
#include "FrameCodec.h"
#include "Loopback.h"
#include "RtspTestServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <sys/socket.h>
#include <thread>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

CRtspAddress Address(const std::string& url) {
    CRtspAddress address;
    std::string reason;
    EXPECT_TRUE(CRtspAddress::Parse(url, address, reason)) << url << ": " << reason;
    return address;
}

SRtspTimeouts Quick() {
    SRtspTimeouts t;
    t.answer = 5s;
    t.open = 5s;
    t.picture = 5s;
    t.stall = 2s;
    t.firstRetry = 200ms;
    t.maxRetry = 1s;
    return t;
}

// The centre of each bar, away from the edges a codec blurs, within a
// tolerance a lossy codec keeps but a wrong range or matrix does not.
void ExpectBars(const SFrame& frame, int bars = 100) {
    const int level = BarLevel(bars);
    ASSERT_EQ(frame.rgb.size(), static_cast<size_t>(frame.width) * frame.height * 3);
    const int y = frame.height / 3;
    for (int i = 0; i < 7; ++i) {
        const int x = (2 * i + 1) * frame.width / 14;
        const uint8_t* p = &frame.rgb[(static_cast<size_t>(y) * frame.width + x) * 3];
        EXPECT_NEAR(p[0], kBars[i].r * level, 10) << kBars[i].name << " red";
        EXPECT_NEAR(p[1], kBars[i].g * level, 10) << kBars[i].name << " green";
        EXPECT_NEAR(p[2], kBars[i].b * level, 10) << kBars[i].name << " blue";
    }
}

struct SStreamCase {
    const char* name;
    const char* codec;
    const char* scheme;
    int width;
    int height;
    int bars = 100;
    bool fullRange = false;
};

void PrintTo(const SStreamCase& c, std::ostream* out) {
    *out << c.name;
}

class RtspStreamTest : public ::testing::TestWithParam<SStreamCase> {};

TEST_P(RtspStreamTest, GrabsTheBarsAtTheStreamsSize) {
    const SStreamCase& c = GetParam();
    SRtspServerOptions options;
    options.codec = c.codec;
    options.width = c.width;
    options.height = c.height;
    options.bars = c.bars;
    options.fullRange = c.fullRange;
    CRtspTestServer server(options);
    ASSERT_GT(server.Port(), 0);
    CRtspReader reader(Address(server.Url(c.scheme)), Quick());
    SRtspFailure failure;
    ASSERT_TRUE(reader.Open(failure)) << failure.line;
    const bool jpeg = std::string(c.codec) == "mjpeg";
    EXPECT_EQ(reader.DeliversJpeg(), jpeg);
    // A cold grab, then warm ones from the same connection.
    for (int grab = 0; grab < 3; ++grab) {
        SFrame frame;
        ASSERT_TRUE(reader.Grab(frame, failure)) << "grab " << grab << ": " << failure.line;
        EXPECT_EQ(frame.width, c.width);
        EXPECT_EQ(frame.height, c.height);
        if (jpeg) {
            ASSERT_FALSE(frame.jpeg.empty());
            ASSERT_TRUE(CFrameCodec::DecodeJpeg(frame));
        } else {
            EXPECT_TRUE(frame.jpeg.empty());
        }
        ExpectBars(frame, c.bars);
        std::this_thread::sleep_for(300ms);
    }
    EXPECT_EQ(reader.Size(), std::make_pair(c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(
    Streams, RtspStreamTest,
    ::testing::Values(SStreamCase{"H264OverTcp", "h264", "rtsp", 320, 240},
                      SStreamCase{"H264OverUdp", "h264", "rtsp+udp", 320, 240},
                      // HD: the stream's BT.709 matrix, not BT.601
                      SStreamCase{"H264Hd", "h264", "rtsp", 1280, 720},
                      // 75 % bars: a full-range picture read as limited would be brighter
                      SStreamCase{"H264FullRange", "h264", "rtsp", 320, 240, 75, true},
                      SStreamCase{"H264LimitedRange", "h264", "rtsp", 320, 240, 75, false},
                      SStreamCase{"H265", "h265", "rtsp", 320, 240},
                      SStreamCase{"MjpegPassesThrough", "mjpeg", "rtsp", 320, 240}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RtspReaderTest, NobodyListeningFailsAtOnceWithTheUrl) {
    const CReservedPort nobody;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(nobody.Port()) + "/cam";
    CRtspReader reader(Address(url), Quick());
    SRtspFailure failure;
    EXPECT_FALSE(reader.Open(failure));
    EXPECT_EQ(failure.error, DevError::NoCamera);
    EXPECT_EQ(failure.line, "Camera: cannot connect to " + url + " (Connection refused)");
    // The next grab comes while the reader waits to try again: it says why
    // at once instead of waiting.
    const auto start = Clock::now();
    SFrame frame;
    EXPECT_FALSE(reader.Grab(frame, failure));
    EXPECT_EQ(failure.line, "Camera: cannot connect to " + url + " (Connection refused)");
    EXPECT_LT(Clock::now() - start, 2s);
}

TEST(RtspReaderTest, AServerThatNeverAnswersEndsWithinTheDeadline) {
    // The kernel completes the connection; nothing ever reads the request.
    int port = 0;
    const int fd = BindLoopbackSocket(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    SRtspTimeouts timeouts = Quick();
    timeouts.answer = 1s;
    timeouts.open = 200ms;
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/cam";
    CRtspReader reader(Address(url), timeouts);
    // Open waits only its own time, with no reason yet; the grab that
    // follows waits for the answer and ends at its deadline.
    auto start = Clock::now();
    SRtspFailure failure;
    EXPECT_FALSE(reader.Open(failure));
    EXPECT_EQ(failure.error, DevError::None) << failure.line;
    EXPECT_LT(Clock::now() - start, 1s);
    SFrame frame;
    EXPECT_FALSE(reader.Grab(frame, failure));
    EXPECT_LT(Clock::now() - start, 4s);
    EXPECT_EQ(failure.line, "Camera: " + url + " did not answer within 1 s");
    reader.Close();
    ::close(fd);
}

TEST(RtspReaderTest, AServerThatAnswersHtmlIsOneLine) {
    int port = 0;
    const int fd = BindLoopbackSocket(port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::listen(fd, 4), 0);
    // Answers the first request like a web server, then closes.
    std::thread web([fd] {
        const int client = ::accept(fd, nullptr, nullptr);
        if (client < 0)
            return;
        char request[512];
        (void)::read(client, request, sizeof request);
        const char answer[] = "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n<html></html>";
        (void)::write(client, answer, sizeof answer - 1);
        ::close(client);
    });
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(port) + "/cam";
    CRtspReader reader(Address(url), Quick());
    SRtspFailure failure;
    EXPECT_FALSE(reader.Open(failure));
    EXPECT_EQ(failure.error, DevError::NoCamera);
    EXPECT_EQ(failure.line, "Camera: " + url + " does not answer as an RTSP camera");
    reader.Close();
    web.join();
    ::close(fd);
}

TEST(RtspReaderTest, AStreamThatEndsIsConnectedAgain) {
    SRtspServerOptions options;
    auto server = std::make_unique<CRtspTestServer>(options);
    ASSERT_GT(server->Port(), 0);
    const std::string url = server->Url();
    CRtspReader reader(Address(url), Quick());
    SRtspFailure failure;
    SFrame frame;
    ASSERT_TRUE(reader.Open(failure)) << failure.line;
    ASSERT_TRUE(reader.Grab(frame, failure)) << failure.line;

    options.port = server->Port();
    server.reset();
    const auto deadline = Clock::now() + 15s;
    while (reader.Grab(frame, failure) && Clock::now() < deadline)
        std::this_thread::sleep_for(100ms);
    EXPECT_EQ(failure.error, DevError::CameraGone) << failure.line;
    EXPECT_NE(failure.line.find(url), std::string::npos) << failure.line;

    server = std::make_unique<CRtspTestServer>(options);
    ASSERT_EQ(server->Port(), options.port);
    bool back = false;
    while (!(back = reader.Grab(frame, failure)) && Clock::now() < deadline + 15s)
        std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(back) << failure.line;
    ExpectBars(frame);
}

TEST(RtspReaderTest, CredentialsAreSentAndNeverShown) {
    const std::string password = "p@ss:w rd";
    SRtspServerOptions options;
    options.user = "cam";
    options.password = password;
    CRtspTestServer server(options);
    ASSERT_GT(server.Port(), 0);
    const std::string url = server.Url();

    struct SCase {
        const char* name;
        std::string url;
        std::string user, password;
        std::string line; // empty: a picture comes
    } cases[] = {
        {"none", url, "", "", "Camera: " + url + " asks for a user name and password"},
        {"wrong", url, "cam", "nope", "Camera: " + url + " refused the user name and password"},
        {"from the settings", url, "cam", password, ""},
        {"in the URL",
         "rtsp://cam:p%40ss%3Aw%20rd@127.0.0.1:" + std::to_string(server.Port()) + "/cam", "", "",
         ""},
    };
    for (const SCase& c : cases) {
        CRtspAddress address = Address(c.url);
        address.SetCredentials(c.user, c.password);
        EXPECT_EQ(address.Shown(), url) << c.name;
        CRtspReader reader(address, Quick());
        SRtspFailure failure;
        SFrame frame;
        const bool ok = reader.Open(failure) && reader.Grab(frame, failure);
        EXPECT_EQ(ok, c.line.empty()) << c.name << ": " << failure.line;
        EXPECT_EQ(failure.line, c.line) << c.name;
        EXPECT_EQ(failure.line.find("p@ss"), std::string::npos);
    }
}

TEST(RtspReaderTest, TheConnectionOutlivesTheCyclesWaitUpToTenMinutes) {
    using std::chrono::minutes;
    using std::chrono::seconds;
    const struct {
        int interval;
        SRtspTimeouts::ms idle;
    } cases[] = {{0, seconds(60)}, {1, seconds(30)}, {60, seconds(125)}, {3600, minutes(10)}};
    for (const auto& c : cases)
        EXPECT_EQ(SRtspTimeouts::ForInterval(c.interval).idle, c.idle) << c.interval;
}

TEST(RtspReaderTest, AnIdleConnectionIsGivenUpAndTakenAgain) {
    CRtspTestServer server(SRtspServerOptions{});
    ASSERT_GT(server.Port(), 0);
    SRtspTimeouts timeouts = Quick();
    timeouts.idle = 500ms;
    CRtspReader reader(Address(server.Url()), timeouts);
    SRtspFailure failure;
    SFrame frame;
    ASSERT_TRUE(reader.Open(failure)) << failure.line;
    ASSERT_TRUE(reader.Grab(frame, failure)) << failure.line;
    EXPECT_TRUE(reader.IsConnected());
    const auto deadline = Clock::now() + 10s;
    while (reader.IsConnected() && Clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    EXPECT_FALSE(reader.IsConnected());
    ASSERT_TRUE(reader.Grab(frame, failure)) << failure.line;
    ExpectBars(frame);
}

} // namespace
