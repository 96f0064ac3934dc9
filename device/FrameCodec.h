// Encoding and decoding of grabbed frames in memory.
#pragma once

#include "CaptureSource.h"

#include <cstdint>
#include <vector>

class CFrameCodec {
public:
    // A 24-bit BMP file of the frame's pixels, into `out` (reused).
    static void EncodeBmp(const SFrame& frame, std::vector<uint8_t>& out);
    // A baseline JPEG file of the frame's pixels.
    static std::vector<uint8_t> EncodeJpeg(const SFrame& frame, int quality);
    // Fills frame.rgb from frame.jpeg; false when it cannot be decoded.
    static bool DecodeJpeg(SFrame& frame);
    // MJPEG cameras often leave out the Huffman tables every frame would
    // use; a JPEG file must carry them, so the standard ones go in before
    // the scan. Anything that is not such a frame comes back unchanged.
    static std::vector<uint8_t> WithHuffmanTables(const std::vector<uint8_t>& jpeg);
};
