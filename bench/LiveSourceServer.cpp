// SPDX-License-Identifier: GPL-3.0-or-later
// The live view over a camera that sends MJPEG (the fake V4L2 driver of the
// device tests, whose frames are a test-card JPEG), served on loopback until
// SIGINT or SIGTERM: scripts/bench-live measures its CPU with the frames
// passed through (no caption) against decoded, captioned and encoded.
//   live_source_server PORT WIDTH HEIGHT RATE CAPTION(0|1)
#include "DeviceLayer.h"
#include "DeviceLiveCamera.h"
#include "FakeV4L2.h"
#include "FrameCodec.h"
#include "LiveView.h"
#include "TestCardSource.h"

#include "netlume/Netlume.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <pthread.h>

// Draws and encodes one test card of the asked size, lets the fake driver hand it out as MJPEG
// through the device layer, and serves the live view of it over HTTP. Requests for the stream path
// go to the one live view, whose camera reaches the device through two callbacks. The main thread
// sets this up and then sleeps until a signal. The objects refer to those declared above them, so
// the order of declaration also keeps their destruction valid.
int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: live_source_server PORT WIDTH HEIGHT RATE CAPTION\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int width = std::atoi(argv[2]);
    const int height = std::atoi(argv[3]);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocked before the server starts, as new threads inherit the mask. With a thread left
    // unblocked, the signal's default action would end the process instead of waking sigwait
    // below.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    const char* const path = "/dev/video0";
    CFakeV4L2 api;
    SFakeCamera& camera = api.cameras[path];
    camera.formats = {V4L2_PIX_FMT_MJPEG};
    camera.sizes = {{static_cast<uint32_t>(width), static_cast<uint32_t>(height)}};
    SFrame card;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    CTestCardSource::Draw(card, width, height, 0, local);
    // Encoded once, ahead of serving, so drawing and encoding the card stay out of the serving
    // cost.
    camera.frame = CFrameCodec::EncodeJpeg(card, 75);

    CSystemClock clock;
    CDeviceLayer device(api, clock);
    device.SelectSource((std::string("v4l2:") + path).c_str(), 0);
    if (device.Open(0, nullptr) != 1) {
        std::fprintf(stderr, "live_source_server: the fake camera did not open\n");
        return 1;
    }
    CDeviceLiveCamera liveCamera(
        [&device](SFrame& frame) { return device.GrabLiveFrame(frame); },
        [&device](int32_t w, int32_t h) { return device.SetGrabSize(w, h); });
    SLiveViewConfig config;
    config.nRate = std::atoi(argv[4]);
    config.nMaxClients = 1000;
    config.bCaption = std::atoi(argv[5]) != 0;
    config.captionStyle.bDrawBackground = 1;
    config.captionStyle.crFontColor = 0xffffff;
    config.captionStyle.nOrientation = 3;
    config.captionText = [] { return std::string("Pictova live"); };
    config.report = [](const std::string& line) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    };
    CLiveView live(liveCamera, config);

    CNetlume server;
    server.Initialize(port);
    server.SetListenAddress("127.0.0.1");
    server.SetPathHandler(CLiveView::kStreamPath, [&live](CWEBSocket& c, const SHandlerRequest& r) {
        live.ServeStream(c, r);
    });
    if (server.StartServer() != WEB_OK) {
        std::fprintf(stderr, "live_source_server: cannot listen on port %d\n", port);
        return 1;
    }
    std::printf("serving\n");
    // Piped output is block buffered; without the flush a waiting script would not see the line
    // while the server runs.
    std::fflush(stdout);
    int sig = 0;
    sigwait(&stop, &sig);
    // The path handler holds a reference to the live view, so both are stopped before either is
    // destroyed.
    live.Stop();
    server.StopServer();
    return 0;
}
