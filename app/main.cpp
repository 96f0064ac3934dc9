// SPDX-License-Identifier: GPL-3.0-or-later
// pictova: the desktop program, or with --headless / --snap the same capture
// cycle without a window.
#include "CameraListing.h"
#include "CommandLine.h"
#include "DesktopHook.h"
#include "HeadlessRun.h"
#include "Messages.h"
#include "ReportRun.h"
#include "TimelapseRun.h"
#include "UsersRun.h"

#include <cstdio>
#include <malloc.h>
#include <string>
#include <vector>

namespace {
// A few malloc arenas rather than one per thread (every live viewer's
// connection thread would keep one), and blocks of a picture's size mapped
// on their own, so that freeing a frame or a picture gives its memory back
// rather than leaving it in an arena for the life of the program.
void SetMemoryPolicy() {
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);
}
} // namespace

int main(int argc, char** argv) {
    SetMemoryPolicy();
    std::vector<std::string> args(argv + 1, argv + argc);
    CAppOptions options;
    const std::string strError = ParseCommandLine(args, options);
    if (!strError.empty()) {
        std::fprintf(stderr, "pictova: %s\n\n%s", strError.c_str(), UsageText());
        return 2;
    }
    switch (options.mode) {
    case CAppOptions::Mode::Help:
        std::fputs(UsageText(), stdout);
        return 0;
    case CAppOptions::Mode::Version:
        std::printf("%s\n", kProductVersionLine);
        return 0;
    case CAppOptions::Mode::Headless:
    case CAppOptions::Mode::Snap:
        return RunHeadless(argc, argv, options);
    case CAppOptions::Mode::ListDevices: {
        const std::vector<SCameraInfo> cameras = ListCameras();
        if (cameras.empty())
            std::fputs("pictova: no camera was found\n", stderr);
        std::fputs(FormatCameraListing(cameras).c_str(), stdout);
        return 0;
    }
    case CAppOptions::Mode::Report:
        return RunReport(options);
    case CAppOptions::Mode::Timelapse:
        return RunTimelapse(options);
    case CAppOptions::Mode::AddUser:
    case CAppOptions::Mode::RemoveUser:
    case CAppOptions::Mode::ListUsers:
        return RunUsers(options);
    case CAppOptions::Mode::Desktop:
        break;
    }
    return RunDesktop(argc, argv, options);
}
