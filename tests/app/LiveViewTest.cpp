// SPDX-License-Identifier: GPL-3.0-or-later
// The live view over a real server on loopback, fed by the fake V4L2
// driver's MJPEG camera through the device layer the timed grabs use.
#include "LiveView.h"
#include "DeviceLayer.h"
#include "DeviceLiveCamera.h"
#include "FakeV4L2.h"
#include "FrameCodec.h"
#include "Loopback.h"

#include "Clock.h"
#include "netlume/Netlume.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <memory>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Each test opens the fake camera in SetUp, starts the server through Serve with its own config,
// and reads frames with CViewer, which parses the multipart stream itself. A frame goes from the
// driver's stored JPEG through the device layer and CDeviceLiveCamera to CLiveView, whose handler
// writes it to the socket. The live view's two counters then tell whether frames were forwarded
// untouched or encoded again. Viewers live in inner blocks because capturing stops only after they
// have disconnected.
const char* const kCamera = "/dev/video7";

// One viewer of /live.mjpg on a raw socket.
class CViewer {
public:
    // A failed connect is not reported here: no request goes out and the first Frame() comes back
    // empty.
    explicit CViewer(int nPort) {
        m_fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(nPort));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
            const std::string request = "GET /live.mjpg HTTP/1.0\r\n\r\n";
            // MSG_NOSIGNAL turns a connection the server has already closed into an error return;
            // SIGPIPE would end the whole test program.
            send(m_fd, request.data(), request.size(), MSG_NOSIGNAL);
        }
    }
    ~CViewer() { close(m_fd); }
    // The next frame's bytes; empty when the stream ended or stalled.
    std::string Frame() {
        // The response head is read once per connection and is expected to end in two bare
        // newlines, unlike the CRLF pairs that end a part's head below.
        if (!m_bHead && Until("\n\n").empty())
            return {};
        m_bHead = true;
        const std::string head = Until("\r\n\r\n");
        const size_t at = head.find("Content-Length: ");
        if (at == std::string::npos)
            return {};
        // 16 is the length of "Content-Length: "; stoul stops at the carriage return after the
        // digits.
        const size_t n = std::stoul(head.substr(at + 16));
        // The two extra bytes are the line break after the picture. They are dropped with it, so
        // the next call starts at the next part's head.
        if (!Fill(n + 2))
            return {};
        std::string frame = m_buf.substr(0, n);
        m_buf.erase(0, n + 2);
        return frame;
    }

private:
    // Reads until at least n bytes are buffered; a surplus stays for later calls. The 5 second
    // limit applies to each wait, not to the whole fill.
    bool Fill(size_t n) {
        char chunk[65536];
        while (m_buf.size() < n) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, 5000) <= 0)
                return false;
            const ssize_t got = recv(m_fd, chunk, sizeof chunk, 0);
            if (got <= 0)
                return false;
            m_buf.append(chunk, static_cast<size_t>(got));
        }
        return true;
    }
    // Returns the text up to and including sep and removes it from the buffer. Asking Fill for one
    // byte more than is held means "wait for more data". An empty result can only be failure,
    // since a match contains sep.
    std::string Until(const std::string& sep) {
        size_t at;
        while ((at = m_buf.find(sep)) == std::string::npos)
            if (!Fill(m_buf.size() + 1))
                return {};
        std::string part = m_buf.substr(0, at + sep.size());
        m_buf.erase(0, at + sep.size());
        return part;
    }

    int m_fd = -1;
    // Received but not yet consumed; one read may end in the middle of the next frame.
    std::string m_buf;
    bool m_bHead = false;
};

// One GET on a raw socket; the whole answer.
std::string HttpGet(int nPort, const std::string& path) {
    return LoopbackExchange(nPort, "GET " + path + " HTTP/1.0\r\n\r\n");
}

class LiveViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        SFakeCamera& camera = m_api.cameras[kCamera];
        camera.formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG};
        camera.sizes = {{32, 16}};
        SFrame picture;
        picture.width = 32;
        picture.height = 16;
        picture.rgb.assign(32 * 16 * 3, 90);
        camera.frame = CFrameCodec::EncodeJpeg(picture, 80);
        ASSERT_EQ(1, m_device.SelectSource((std::string("v4l2:") + kCamera).c_str(), 0));
        ASSERT_EQ(1, m_device.Open(0, nullptr));
    }
    void TearDown() override {
        if (m_pLive)
            m_pLive->Stop();
        m_server.StopServer();
    }
    // Serves the live view with the config on a free loopback port.
    void Serve(SLiveViewConfig config, ILiveCamera* pCamera = nullptr) {
        m_pLive = std::make_unique<CLiveView>(pCamera ? *pCamera : m_camera, std::move(config));
        m_server.Initialize(0);
        m_server.SetPort(0);
        m_server.SetListenAddress("127.0.0.1");
        CLiveView* live = m_pLive.get();
        m_server.SetPathHandler(
            CLiveView::kStreamPath,
            [live](CWEBSocket& c, const SHandlerRequest& r) { live->ServeStream(c, r); });
        m_server.SetPathHandler(
            CLiveView::kStillPath,
            [live](CWEBSocket& c, const SHandlerRequest& r) { live->ServeStill(c, r); });
        ASSERT_EQ(WEB_OK, m_server.StartServer());
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        getsockname(static_cast<int>(m_server.GetListenSocket()->GetSocket()),
                    reinterpret_cast<sockaddr*>(&addr), &len);
        m_nPort = ntohs(addr.sin_port);
    }
    bool WaitUntilIdle() {
        for (int i = 0; i < 200 && m_pLive->IsCapturing(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !m_pLive->IsCapturing();
    }

    CFakeV4L2 m_api;
    CFakeClock m_clock;
    CDeviceLayer m_device{m_api, m_clock};
    CDeviceLiveCamera m_camera{[this](SFrame& frame) { return m_device.GrabLiveFrame(frame); },
                               [this](int32_t w, int32_t h) { return m_device.SetGrabSize(w, h); }};
    CNetlume m_server;
    std::unique_ptr<CLiveView> m_pLive;
    int m_nPort = 0;
};

TEST_F(LiveViewTest, MjpegFramesPassThroughAndTimedGrabsShareTheOpenCamera) {
    SLiveViewConfig config;
    config.nRate = 30;
    Serve(config);
    const std::string expected(m_api.cameras[kCamera].frame.begin(),
                               m_api.cameras[kCamera].frame.end());
    {
        CViewer viewer(m_nPort);
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(viewer.Frame(), expected) << "frame " << i << " as the camera sent it";
        // A timed grab meanwhile: the same open camera, no reopen.
        const std::string grabFile = testing::TempDir() + "/live-grab.jpg";
        m_device.SetGrabFile(grabFile.c_str());
        EXPECT_EQ(1, m_device.Grab());
        EXPECT_FALSE(viewer.Frame().empty());
        unlink(grabFile.c_str());
    }
    EXPECT_EQ(m_api.cameras[kCamera].opens, 1);
    EXPECT_EQ(m_pLive->FramesEncoded(), 0u);
    EXPECT_GE(m_pLive->FramesPassedThrough(), 4u);
    EXPECT_TRUE(WaitUntilIdle()) << "the last viewer gone, capturing stops";
}

TEST_F(LiveViewTest, ACaptionMeansDecodingAndEncodingOncePerFrame) {
    SLiveViewConfig config;
    config.nRate = 30;
    config.bCaption = true;
    config.captionStyle.bDrawBackground = 1;
    config.captionText = [] { return std::string("Cam"); };
    Serve(config);
    const std::vector<uint8_t>& sent = m_api.cameras[kCamera].frame;
    {
        CViewer first(m_nPort);
        CViewer second(m_nPort);
        for (int i = 0; i < 3; ++i) {
            const std::string a = first.Frame();
            const std::string b = second.Frame();
            ASSERT_GT(a.size(), 4u);
            EXPECT_NE(a, std::string(sent.begin(), sent.end()));
            EXPECT_EQ(a.substr(0, 2), "\xff\xd8");
            EXPECT_FALSE(b.empty());
        }
    }
    EXPECT_TRUE(WaitUntilIdle());
    EXPECT_EQ(m_pLive->FramesPassedThrough(), 0u);
    // Two viewers, each frame encoded once: never more encodes than grabs.
    EXPECT_LE(m_pLive->FramesEncoded(), m_api.cameras[kCamera].produced);
}

// Before the camera gives its first frame (none is there yet), the stream
// and the still say so within a few seconds instead of a 200 that sends
// nothing.
TEST_F(LiveViewTest, NoFrameYetIsA503WithRetryAfter) {
    struct CNoFrames : ILiveCamera {
        bool GrabLiveFrame(SFrame&) override { return false; }
        void SetFrameSize(int, int) override {}
    } none;
    Serve(SLiveViewConfig{}, &none);
    for (const char* path : {CLiveView::kStreamPath, CLiveView::kStillPath}) {
        SCOPED_TRACE(path);
        const auto started = std::chrono::steady_clock::now();
        const std::string answer = HttpGet(m_nPort, path);
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
        EXPECT_EQ(answer.substr(0, answer.find('\n')), "HTTP/1.0 503 Service Unavailable");
        EXPECT_NE(answer.find("\nRetry-After: 5\n"), std::string::npos) << answer;
    }
    EXPECT_EQ(m_pLive->Viewers(), 0);
}

} // namespace
