// SPDX-License-Identifier: GPL-3.0-or-later
// libcamera's pixel formats as the device layer's conversions know them.
#pragma once

#include "FrameConverter.h"
#include "LcCamera.h"

#include <string>

class CLcPixelFormats {
public:
    static constexpr uint32_t kMjpeg = LcFourcc('M', 'J', 'P', 'G');

    // The V4L2 code of the same memory layout, 0 for a format not converted.
    // libcamera's RGB888 is B, G, R in memory (V4L2's BGR24), its BGR888 R, G, B.
    static uint32_t V4L2CodeOf(uint32_t fourcc);
    // True for MJPEG and the formats the device layer converts.
    static bool IsReadable(uint32_t fourcc) { return V4L2CodeOf(fourcc) != 0; }
    // "YUYV", "RG24": the four letters, trailing blanks cut.
    static std::string Text(uint32_t fourcc);
    // The layout CFrameConverter takes for a stream in a converted format.
    static SPixelFormat PixelFormatOf(const SLcStream& stream);
};
