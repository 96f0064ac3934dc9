// SPDX-License-Identifier: GPL-3.0-or-later
// A real camera through the V4L2 seam: format negotiation (MJPEG as it comes,
// anything else converted to RGB24), mmap streaming, the nearest size the
// camera offers, controls for the adjustments it has. A camera that goes away
// fails the grab once with a status line and is reopened on a later grab.
#pragma once

#include "CaptureSource.h"
#include "DeviceStatus.h"
#include "V4L2Api.h"

class CV4L2Source : public ICaptureSource {
public:
    CV4L2Source(std::string path, int32_t skipFrames, IV4L2Api& api, CDeviceStatus& status);
    ~CV4L2Source() override;

    bool Open() override;
    void Close() override;
    bool Grab(SFrame& frame) override;

    std::string Describe() const override;
    SizeList StandardSizes() const override { return m_sizes; }
    bool SupportsCustomSize() const override { return m_bAnySize; }
    void SetSize(int32_t width, int32_t height) override;
    std::pair<int32_t, int32_t> CurrentSize() const override;
    void SetAdjustments(const SAdjustments& wanted) override;
    SAdjustments PixelAdjustments() const override { return m_rest; }

    bool IsStreaming() const { return m_bStreaming; }
    bool DeliversJpeg() const override { return m_bJpeg; }
    const std::string& Path() const { return m_strPath; }

private:
    struct SBuffer {
        void* start = nullptr;
        size_t length = 0;
    };

    bool Probe();
    bool StartStreaming();
    void StopStreaming();
    void SkipFrames();
    std::pair<int32_t, int32_t> NearestSize(int32_t width, int32_t height) const;
    bool FailOpen(int err, const std::string& what);
    bool Gone();
    bool SetControl(uint32_t id, int32_t value);
    bool Xioctl(unsigned long request, void* arg);

    std::string m_strPath;
    int32_t m_nSkipFrames;
    IV4L2Api& m_api;
    CDeviceStatus& m_status;

    int m_fd = -1;
    bool m_bStreaming = false;
    bool m_bGone = false;
    std::string m_strCard;
    uint32_t m_dwPixelFormat = 0;
    bool m_bJpeg = false;
    SizeList m_sizes;
    bool m_bAnySize = false;
    int32_t m_nReqWidth = 640;
    int32_t m_nReqHeight = 480;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    uint32_t m_dwBytesPerLine = 0;
    std::vector<SBuffer> m_buffers;
    SAdjustments m_wanted;
    SAdjustments m_rest;
};
