// SPDX-License-Identifier: GPL-3.0-or-later
// Camera frames to the layer's R, G, B rows: the packed and planar Y'CbCr
// formats cameras send, RGB and BGR, and grey, each with its rows' padding
// and the encoding and range its format says (V4L2's defaulting rules where
// the driver says nothing). JPEG frames are decoded by CFrameCodec.
#pragma once

#include <cstddef>
#include <cstdint>

// A frame's layout as the driver gave it; the codes are V4L2's.
struct SPixelFormat {
    uint32_t fourcc = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t bytesPerLine = 0; // below the format's least (0: not told): its least
    uint32_t colorspace = 0;   // V4L2_COLORSPACE_*, 0 the default
    uint32_t ycbcrEnc = 0;     // V4L2_YCBCR_ENC_*, 0 the colour space's default
    uint32_t quantization = 0; // V4L2_QUANTIZATION_*, 0 the format's default
};

class CFrameConverter {
public:
    // True for the formats the program takes pictures in (JPEG included).
    static bool CanConvert(uint32_t fourcc);
    // The order of choice among the uncompressed formats a camera offers:
    // lower costs less to bring to RGB; -1 for one that cannot be converted.
    static int Cost(uint32_t fourcc);
    // The bytes of one row of the first plane without padding.
    static uint32_t LeastBytesPerLine(uint32_t fourcc, int32_t width);
    // The bytes a whole frame takes with this layout (0: a format not converted).
    static size_t FrameBytes(const SPixelFormat& format);
    // width * height R, G, B triples from a frame of `size` bytes; false, with
    // nothing written, when the frame is shorter than FrameBytes.
    static bool ToRgb(const SPixelFormat& format, const uint8_t* data, size_t size, uint8_t* rgb);
};
