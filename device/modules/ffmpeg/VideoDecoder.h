// SPDX-License-Identifier: GPL-3.0-or-later
// Decodes a stream's packets on demand and converts the newest picture to
// RGB24. It remembers how far into the current run of packets it got, so
// a grab decodes only the packets that came since the last one.
#pragma once

#include "CaptureSource.h"
#include "LibavHandles.h"

#include <cstdint>
#include <string>
#include <vector>

class CVideoDecoder {
public:
    // False, with the reason, when libavcodec cannot decode the stream.
    bool Open(const AVCodecParameters& parameters, std::string& reason);
    void Close();
    bool IsOpen() const { return m_context != nullptr; }

    // The index in run `serial` of the first packet not decoded yet: 0 for
    // a run this decoder has not started.
    size_t NextPacket(uint64_t serial) const { return serial == m_nSerial ? m_nNext : 0; }
    // Decodes `packets` (run `serial`, from NextPacket(serial) on) into the
    // newest picture. False when none came out of them.
    bool Decode(uint64_t serial, const std::vector<PacketPtr>& packets);
    // The newest picture as RGB24, the stream's range and matrix honoured.
    bool ToRgb(SFrame& frame);
    std::pair<int32_t, int32_t> Size() const { return {m_nWidth, m_nHeight}; }

private:
    bool Send(const AVPacket* packet, bool wanted);
    void Restart();

    // What the conversion was set up for.
    struct SScaleKey {
        AVPixelFormat format = AV_PIX_FMT_NONE;
        int width = 0;
        int height = 0;
        int matrix = 0;
        bool fullRange = false;
        bool operator==(const SScaleKey&) const = default;
    };

    CodecContextPtr m_context;
    AvFramePtr m_decoded; // the frame being received into
    AvFramePtr m_newest;  // the newest picture decoded
    ScalePtr m_scale;
    SScaleKey m_scaleKey;
    uint64_t m_nSerial = 0;
    size_t m_nNext = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
};
