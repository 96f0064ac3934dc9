// SPDX-License-Identifier: GPL-3.0-or-later
// The pictova-ffmpeg module: RTSP cameras (rtsp://, rtsp+udp://) through
// libavformat and libavcodec, whose sonames change from release to release.
#include "CaptureModule.h"
#include "RtspSource.h"

namespace {

class CFfmpegModule : public ICaptureModule {
public:
    const char* Name() const override { return "RTSP"; }

    std::unique_ptr<ICaptureSource> MakeSource(const SModuleSourceArgs& args) override {
        CRtspAddress address;
        std::string reason;
        // The setting may hold a password: the line names the setting, not its text.
        if (!CRtspAddress::Parse(args.strSpec, address, reason)) {
            args.pStatus->Report(DevError::BadSource,
                                 "Camera: the RTSP camera of the Device setting cannot be used (" +
                                     reason + ")");
            return nullptr;
        }
        address.SetCredentials(args.network.strUser, args.network.strPassword);
        return std::make_unique<CRtspSource>(
            address, *args.pStatus, SRtspTimeouts::ForInterval(args.network.nIntervalSeconds));
    }
};

} // namespace

PICTOVA_CAPTURE_MODULE(CFfmpegModule)
