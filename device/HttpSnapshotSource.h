// SPDX-License-Identifier: GPL-3.0-or-later
// A network camera's JPEG snapshot URL: one request per grab. The answer
// must be a complete JPEG picture of at most kMaxPictureBytes; anything else
// is one status line naming the URL, and a later grab asks again (after a
// back-off while the failures go on).
#pragma once

#include "BackOff.h"
#include "NetworkCameraSource.h"

class CHttpSnapshotSource : public CNetworkCameraSource {
public:
    CHttpSnapshotSource(CCameraUrl url, SNetworkCameraSettings settings, CDeviceStatus& status)
        : CNetworkCameraSource(std::move(url), std::move(settings), status) {}

    // Asks nothing yet: a camera that is down now may answer the first grab.
    bool Open() override { return true; }
    void Close() override {}
    bool Grab(SFrame& frame) override;

private:
    static size_t Receive(char* data, size_t size, size_t count, void* self);
    bool Fail(DevError error, const std::string& why);

    CCameraRequest m_request;
    CBackOff m_backOff;
    DevError m_lastError = DevError::None;
    std::string m_strLastWhy;

    std::vector<uint8_t>* m_pBody = nullptr; // the grab's frame.jpeg while it runs
    bool m_bTooLarge = false;
    bool m_bNotJpeg = false;
};
