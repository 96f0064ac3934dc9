// SPDX-License-Identifier: GPL-3.0-or-later
// What the JPEG snapshot and the MJPEG stream share: the camera's URL, its
// login and deadlines, the size the camera decides (known from the first
// picture on), the bound on a picture and the line that names the camera.
#pragma once

#include "CameraRequest.h"
#include "CameraUrl.h"
#include "CaptureSource.h"
#include "DeviceStatus.h"

class CNetworkCameraSource : public ICaptureSource {
public:
    static constexpr size_t kMaxPictureBytes = 32u << 20;

    std::string Describe() const override { return "Network camera " + m_url.Shown(); }
    bool DeliversJpeg() const override { return true; }
    SizeList StandardSizes() const override;
    bool SupportsCustomSize() const override { return false; }
    void SetSize(int32_t width, int32_t height) override;
    std::pair<int32_t, int32_t> CurrentSize() const override;

protected:
    CNetworkCameraSource(CCameraUrl url, SNetworkCameraSettings settings, CDeviceStatus& status);

    // Hands out the picture already in frame.jpeg, of that size; after a
    // failure, says that the camera is back.
    void Deliver(SFrame& frame, int32_t width, int32_t height);
    // "Camera: URL why" on the layer's status; false, for the grab to return.
    bool Report(DevError error, const std::string& why);
    // A login was given, in User or in the URL.
    bool HasLogin() const { return m_url.HasLogin() || !m_settings.strUser.empty(); }

    const CCameraUrl m_url;
    const SNetworkCameraSettings m_settings;
    const CCameraRequest::SDeadlines m_deadlines;

private:
    CDeviceStatus& m_status; // the layer's thread only
    int32_t m_nReqWidth = 0, m_nReqHeight = 0;
    int32_t m_nWidth = 0, m_nHeight = 0;
    bool m_bFailing = false;
};
