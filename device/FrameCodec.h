// SPDX-License-Identifier: GPL-3.0-or-later
// Encoding and decoding of grabbed frames in memory.
#pragma once

#include "CaptureSource.h"
#include "GrabFileWriter.h"

#include <cstdint>
#include <vector>

class CFrameCodec {
public:
    // A 24-bit BMP file of the frame's pixels, handed to `sink` in pieces
    // built in `chunk` (reused from frame to frame). False when the frame has
    // no pixels or the sink refused a piece.
    static bool WriteBmp(const SFrame& frame, const CGrabFileWriter::Sink& sink,
                         std::vector<uint8_t>& chunk);
    // A baseline JPEG file of the frame's pixels.
    static std::vector<uint8_t> EncodeJpeg(const SFrame& frame, int quality);
    // What a JPEG file from outside holds, without decoding its scan: its
    // size when complete (start and end markers, a readable header).
    enum class JpegCheck { Complete, NotJpeg, Truncated, Unreadable };
    static JpegCheck InspectJpeg(const uint8_t* data, size_t size, int32_t& width, int32_t& height);
    // Fills frame.rgb from frame.jpeg; false when it cannot be decoded.
    static bool DecodeJpeg(SFrame& frame);
    // MJPEG cameras often leave out the Huffman tables every frame would
    // use; a JPEG file must carry them, so the standard ones go in before
    // the scan. Anything that is not such a frame comes back unchanged.
    static std::vector<uint8_t> WithHuffmanTables(const std::vector<uint8_t>& jpeg);
};
