// SPDX-License-Identifier: GPL-3.0-or-later
// The loopback RTSP camera of rtsp_server.py (GStreamer's RTSP server
// streaming 100 % colour bars), started on a free port or a given one and
// ended by its process id.
#pragma once

#include "S3TestServer.h"

#include <string>
#include <vector>

struct SRtspServerOptions {
    std::string codec = "h264"; // h264, h265, mjpeg
    int width = 320;
    int height = 240;
    int gop = 10;           // frames from key frame to key frame, at 10 a second
    int bars = 100;         // 100 or 75 (%)
    bool fullRange = false; // H.264 and H.265 in full range
    int port = 0;           // 0: one the kernel chooses
    std::string user;
    std::string password;
};

class CRtspTestServer : public CAnnouncedServer {
public:
    explicit CRtspTestServer(const SRtspServerOptions& options)
        : CAnnouncedServer(Arguments(options), "PORT ") {}

    std::string Url(const std::string& scheme = "rtsp") const {
        return scheme + "://127.0.0.1:" + std::to_string(Port()) + "/cam";
    }

private:
    static std::vector<std::string> Arguments(const SRtspServerOptions& o) {
        std::vector<std::string> args{"/usr/bin/python3",
                                      std::string(PICTOVA_SOURCE_DIR) +
                                          "/tests/device/modules/ffmpeg/rtsp_server.py",
                                      "--codec",
                                      o.codec,
                                      "--size",
                                      std::to_string(o.width) + "x" + std::to_string(o.height),
                                      "--gop",
                                      std::to_string(o.gop),
                                      "--bars",
                                      std::to_string(o.bars),
                                      "--range",
                                      o.fullRange ? "full" : "limited",
                                      "--port",
                                      std::to_string(o.port)};
        if (!o.user.empty())
            args.insert(args.end(), {"--user", o.user, "--password", o.password});
        return args;
    }
};

// The seven bars, left to right, as videotestsrc draws them: each channel
// is 0 or the bars' level (255 at 100 %, 191 at 75 %).
struct SBar {
    const char* name;
    int r, g, b;
};
inline int BarLevel(int bars) {
    return bars == 75 ? 191 : 255;
}
inline constexpr SBar kBars[] = {{"white", 1, 1, 1}, {"yellow", 1, 1, 0},  {"cyan", 0, 1, 1},
                                 {"green", 0, 1, 0}, {"magenta", 1, 0, 1}, {"red", 1, 0, 0},
                                 {"blue", 0, 0, 1}};
