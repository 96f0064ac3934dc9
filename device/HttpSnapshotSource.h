// SPDX-License-Identifier: GPL-3.0-or-later
// A network camera's JPEG snapshot URL: one request per grab. The answer
// must be a complete JPEG picture of at most kMaxPictureBytes; anything else
// is one status line naming the URL, and a later grab asks again (after a
// back-off while the failures go on).
#pragma once

#include "BackOff.h"
#include "CameraRequest.h"
#include "CameraUrl.h"
#include "CaptureSource.h"
#include "DeviceStatus.h"

class CHttpSnapshotSource : public ICaptureSource {
public:
    static constexpr size_t kMaxPictureBytes = 32u << 20;

    CHttpSnapshotSource(CCameraUrl url, SNetworkCameraSettings settings, CDeviceStatus& status)
        : m_url(std::move(url)), m_settings(std::move(settings)), m_status(status) {}

    // Asks nothing yet: a camera that is down now may answer the first grab.
    bool Open() override { return true; }
    void Close() override {}
    bool Grab(SFrame& frame) override;

    std::string Describe() const override { return "Network camera " + m_url.Shown(); }
    bool DeliversJpeg() const override { return true; }
    // The camera decides the size; it is known from the first picture on.
    SizeList StandardSizes() const override;
    bool SupportsCustomSize() const override { return false; }
    void SetSize(int32_t width, int32_t height) override;
    std::pair<int32_t, int32_t> CurrentSize() const override;

private:
    static size_t Receive(char* data, size_t size, size_t count, void* self);
    bool Fail(DevError error, const std::string& why);

    CCameraUrl m_url;
    SNetworkCameraSettings m_settings;
    CDeviceStatus& m_status;
    CCameraRequest m_request;
    CBackOff m_backOff;
    DevError m_lastError = DevError::None;
    std::string m_strLastLine;

    std::vector<uint8_t>* m_pBody = nullptr; // the grab's frame.jpeg while it runs
    bool m_bTooLarge = false;
    bool m_bNotJpeg = false;
    int32_t m_nReqWidth = 0, m_nReqHeight = 0;
    int32_t m_nWidth = 0, m_nHeight = 0;
};
