// SPDX-License-Identifier: GPL-3.0-or-later
// An RTSP camera as a capture source: the reader's pictures, and its
// failures as the layer's status lines. The stream decides the size. Like
// the other network cameras it is always ready once opened: a camera that
// cannot be reached yet is tried again, with back-off, as grabs come.
#pragma once

#include "CaptureSource.h"
#include "DeviceStatus.h"
#include "RtspReader.h"

class CRtspSource : public ICaptureSource {
public:
    CRtspSource(const CRtspAddress& address, CDeviceStatus& status,
                const SRtspTimeouts& timeouts = {})
        : m_reader(address, timeouts), m_status(status) {}

    bool Open() override;
    void Close() override { m_reader.Close(); }
    bool Grab(SFrame& frame) override;

    std::string Describe() const override { return "RTSP camera " + m_reader.Address().Shown(); }
    bool DeliversJpeg() const override { return m_reader.DeliversJpeg(); }
    // The stream's own size, once a picture showed it; no other can be asked for.
    SizeList StandardSizes() const override;
    bool SupportsCustomSize() const override { return false; }
    void SetSize(int32_t, int32_t) override {}
    std::pair<int32_t, int32_t> CurrentSize() const override { return m_reader.Size(); }

private:
    void Failed(const SRtspFailure& failure);

    CRtspReader m_reader;
    CDeviceStatus& m_status;
    bool m_bFailing = false;
};
