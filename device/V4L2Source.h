// SPDX-License-Identifier: GPL-3.0-or-later
// A real camera through the V4L2 seam: format negotiation (MJPEG as it comes,
// else the cheapest format the program converts itself), mmap streaming, the
// nearest size the camera offers, controls for the adjustments it has and for
// the camera controls the profile sets. A camera that goes away fails the
// grab once with a status line and is reopened on a later grab.
#pragma once

#include "CaptureSource.h"
#include "DeviceStatus.h"
#include "FrameConverter.h"
#include "V4L2Api.h"

#include <linux/videodev2.h>

#include <map>
#include <optional>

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
    void SetCameraControls(const SCameraControls& wanted) override;

    bool IsStreaming() const { return m_bStreaming; }
    bool DeliversJpeg() const override { return m_bJpeg; }
    const std::string& Path() const { return m_strPath; }

private:
    struct SBuffer {
        void* start = nullptr;
        size_t length = 0;
    };

    bool Probe();
    bool ChooseFormat();
    bool StartStreaming();
    bool SetFormat();
    void StopStreaming();
    void SkipFrames();
    std::pair<int32_t, int32_t> NearestSize(int32_t width, int32_t height) const;
    bool FailOpen(int err, const std::string& what);
    bool Fail(DevError error, const std::string& line);
    bool Gone();
    bool Dequeue(v4l2_buffer& buf);
    // Why a dequeued frame cannot be used; empty when it can.
    std::string Damage(const v4l2_buffer& buf, size_t used) const;
    void TakeFrame(const uint8_t* data, size_t used, SFrame& frame);

    // Controls: what the camera has, and what was last sent to it.
    const v4l2_queryctrl* Control(uint32_t id);
    bool SendControl(uint32_t id, int32_t value);
    bool SendAdjustment(uint32_t id, int32_t value);
    void SendWanted(uint32_t id, const std::optional<int32_t>& value);
    void ApplyControls();
    int32_t AutoExposureValue(bool automatic);

    std::string m_strPath;
    int32_t m_nSkipFrames;
    IV4L2Api& m_api;
    CDeviceStatus& m_status;

    int m_fd = -1;
    bool m_bStreaming = false;
    bool m_bGone = false;
    bool m_bSettle = false; // controls changed while streaming: skip frames again
    std::string m_strCard;
    std::string m_strOffered; // the formats the camera offers, for a line about them
    SPixelFormat m_format;    // the format asked for, then the one in use
    bool m_bJpeg = false;
    size_t m_frameBytes = 0; // what one frame of an uncompressed format takes
    SizeList m_sizes;
    bool m_bAnySize = false;
    int32_t m_nReqWidth = 640;
    int32_t m_nReqHeight = 480;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    std::pair<int32_t, int32_t> m_refused; // the last size refused, shown once
    std::vector<SBuffer> m_buffers;

    SAdjustments m_wanted;
    SAdjustments m_rest;
    SCameraControls m_controls;
    std::map<uint32_t, std::optional<v4l2_queryctrl>> m_known; // queried once per open
    std::map<uint32_t, int32_t> m_sent;                        // what the camera was last given
};
