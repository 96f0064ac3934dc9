// SPDX-License-Identifier: GPL-3.0-or-later
// A libcamera camera as a capture source: the camera by id (or the first),
// its viewfinder stream in MJPEG when offered, else the cheapest format the
// device layer converts, at the nearest size; one frame in flight per buffer
// and the newest one taken at each grab; brightness, contrast and the
// profile's camera controls as libcamera controls where the camera has
// them, each sent once when its value is new.
#pragma once

#include "CaptureSource.h"
#include "DeviceStatus.h"
#include "LcCamera.h"

#include <memory>
#include <string>
#include <vector>

class CLibcameraSource final : public ICaptureSource {
public:
    // `id` empty: the first camera.
    CLibcameraSource(LcManagerFactory managers, std::string id, int32_t skipFrames,
                     CDeviceStatus& status);
    ~CLibcameraSource() override;

    bool Open() override;
    void Close() override;
    bool Grab(SFrame& frame) override;

    std::string Describe() const override;
    bool DeliversJpeg() const override;
    SizeList StandardSizes() const override;
    bool SupportsCustomSize() const override { return false; }
    void SetSize(int32_t width, int32_t height) override;
    std::pair<int32_t, int32_t> CurrentSize() const override;
    void SetAdjustments(const SAdjustments& wanted) override;
    SAdjustments PixelAdjustments() const override { return m_rest; }
    void SetCameraControls(const SCameraControls& wanted) override;

    // The format taken among those offered, or null.
    static const SLcFormat* ChooseFormat(const std::vector<SLcFormat>& formats);
    static std::pair<int32_t, int32_t> NearestSize(const SLcFormat& format, int32_t width,
                                                   int32_t height);
    // How long a grab waits for a frame.
    static constexpr int kFrameTimeoutMs = 3000;

private:
    bool StartStream();
    void StopCamera();
    const SLcControlInfo* FindControl(const std::string& name) const;
    // libcamera's controls for the adjustments and camera controls wanted,
    // by name, in libcamera's units.
    std::vector<std::pair<std::string, double>> Wanted() const;
    // Those of Wanted() the camera has, in its range and type, that it has
    // not been sent on this stream; recorded as sent.
    std::vector<SLcControlValue> TakeChanges();
    // What the camera has no control for stays for the pixels.
    void UpdatePixelAdjustments();
    void SendChanges();
    bool TakeFrame(const SLcFrame& lcFrame, SFrame& frame);
    std::string Name() const;

    LcManagerFactory m_managers;
    std::string m_strWanted; // as the setting names it; empty: the first camera
    std::string m_strId;     // the camera's own id once found
    int32_t m_nSkipFrames;
    CDeviceStatus& m_status;

    std::shared_ptr<ILcCameraManager> m_manager;
    std::shared_ptr<ILcCamera> m_camera;
    bool m_bAcquired = false;
    bool m_bStreaming = false;
    std::string m_strModel;
    SLcFormat m_format;
    SLcStream m_stream;
    std::vector<SLcControlInfo> m_controls;

    int32_t m_nReqWidth = 640;
    int32_t m_nReqHeight = 480;
    SAdjustments m_wanted;
    SCameraControls m_wantedControls;
    SAdjustments m_rest;
    std::vector<SLcControlValue> m_sent; // on this stream
};
