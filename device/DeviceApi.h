// SPDX-License-Identifier: GPL-3.0-or-later
// The camera: the one interface the capture code and the desktop use. The
// program's is a CDeviceLayer (MakeDeviceLayer) owned by the application;
// tests give stand-ins. Calls are serialised inside the layer.
#pragma once

#include "CameraControls.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class IClock;
struct SFrame;

// What a network camera needs beside its URL: the login (User and Pwd of
// IMAGE; empty: none, or the one in the URL) and the capture interval, from
// which its deadlines follow.
struct SNetworkCameraSettings {
    std::string strUser;
    std::string strPassword;
    int nIntervalSeconds = 0; // 0: unknown or continuous
};

class IDeviceApi {
public:
    virtual ~IDeviceApi() = default;

    virtual int32_t Open(int32_t nFlags, void* pOwner) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t BeginConfig() = 0;
    virtual int32_t Grab() = 0;
    virtual int32_t SetGrabFile(const std::string& strFile) = 0;
    virtual int32_t SetGrabSize(int32_t nWidth, int32_t nHeight) = 0;
    virtual int32_t AllowsWorkerThread() = 0;
    virtual std::string GetInterfaceText() = 0;
    virtual int32_t CanWriteFormat(const std::string& strExtension) = 0;
    virtual int32_t SetColorBalance(int32_t nRed, int32_t nGreen, int32_t nBlue) = 0;
    virtual int32_t SetBrightness(int32_t nValue) = 0;
    virtual int32_t SetContrast(int32_t nValue) = 0;
    virtual int32_t SetNegative(int32_t nValue) = 0;
    virtual int32_t HasOwnDialogs() = 0;
    virtual int32_t ShowSizeDialog() = 0;
    virtual int32_t GetSizeCount() = 0;
    virtual int32_t GetSize(int32_t nIndex, int32_t* pWidth, int32_t* pHeight) = 0;
    virtual int32_t SupportsCustomSize() = 0;
    virtual int32_t GetCurrentSize(int32_t* pWidth, int32_t* pHeight) = 0;
    // nParameter: kPortParameter or kModeParameter.
    virtual int32_t SetParameter(int32_t nParameter, int32_t nValue) = 0;
    // The camera controls the profile sets (CameraControls.h); a source
    // without controls ignores them. 1 when taken.
    virtual int32_t SetCameraControls(const SCameraControls& wanted) {
        (void)wanted;
        return 0;
    }
    static constexpr int32_t kPortParameter = 0;
    static constexpr int32_t kModeParameter = 2;

    // The pixels of the last grab (24-bit RGB rows, top to bottom), handed
    // over while strFile is still exactly the grab file that grab wrote; 1
    // when handed over, 0 when the file must be read instead. A device that
    // cannot tell answers 0.
    using FrameReader = std::function<void(int32_t nWidth, int32_t nHeight, const uint8_t* pRgb)>;
    virtual int32_t ReadGrabbedFrame(const std::string& strFile, const FrameReader& take) {
        (void)strFile;
        (void)take;
        return 0;
    }

    // The last grab's pixels have served their picture: their memory can go
    // until the next grab (ReadGrabbedFrame then answers 0).
    virtual void ReleaseLastFrame() {}

    // Chooses the source from the `Device` setting (see Device.h); 0 for a
    // malformed one. A stand-in has only its own source.
    virtual int32_t SelectSource(const std::string& strSpec, int32_t nSkipFrames) {
        (void)strSpec;
        (void)nSkipFrames;
        return 1;
    }
    // Taken by the next network camera that opens; other sources ignore it.
    virtual void SetNetworkCamera(const SNetworkCameraSettings& settings) { (void)settings; }
    // Receives the status lines (see Device.h: called while the layer is
    // locked, so the receiver posts them and never waits). Empty: none.
    using StatusCallback = std::function<void(const std::string& line)>;
    virtual void SetStatusCallback(StatusCallback callback) { (void)callback; }

    // One frame of the open source for a live view, beside the timed grabs
    // (see DevGrabLiveFrame); 0 when there is none.
    virtual int32_t GrabLiveFrame(SFrame& frame) {
        (void)frame;
        return 0;
    }
};

// The forms of the `Device` setting, for messages (see Device.h).
inline constexpr const char* kDeviceSpecForms =
    "auto, test, file:PATH, v4l2:/dev/videoN, libcamera:ID, http://URL, mjpeg+http://URL, "
    "rtsp://URL";
// True for a `Device` setting the layer takes (one of kDeviceSpecForms).
bool IsDeviceSpec(const std::string& spec);

// The program's camera: the device layer over V4L2 cameras, the test card
// and picture files.
std::unique_ptr<IDeviceApi> MakeDeviceLayer(IClock& clock);
