// SPDX-License-Identifier: GPL-3.0-or-later
// A camera frame in any layout a driver may claim: the converter must read
// only the bytes the layout covers, refuse a frame shorter than it, and
// convert every frame that is long enough.
#include "FrameConverter.h"

#include <linux/videodev2.h>

#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static constexpr uint32_t kFormats[] = {
        V4L2_PIX_FMT_YUYV,   V4L2_PIX_FMT_UYVY,   V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_NV21,
        V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YVU420, V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_RGB24,
        V4L2_PIX_FMT_BGR24,  V4L2_PIX_FMT_SBGGR8, V4L2_PIX_FMT_MJPEG};
    if (size < 6)
        return 0;
    // The layout: format, width and height up to 64, the bytes per line as
    // told (0 and too few included), the colour fields.
    SPixelFormat f;
    f.fourcc = kFormats[data[0] % std::size(kFormats)];
    f.width = data[1] % 65;
    f.height = data[2] % 65;
    f.bytesPerLine = data[3];
    f.colorspace = data[4] % 12;
    f.ycbcrEnc = data[5] % 10;
    f.quantization = data[5] / 10 % 3;
    data += 6;
    size -= 6;
    // The frame on the heap at its exact size, so a read past it is seen.
    const std::vector<uint8_t> frame(data, data + size);
    std::vector<uint8_t> rgb(static_cast<size_t>(f.width) * f.height * 3 + 1, 0xA5);
    const bool converted = CFrameConverter::ToRgb(f, frame.data(), frame.size(), rgb.data());
    const size_t need = CFrameConverter::FrameBytes(f);
    if (converted != (need > 0 && frame.size() >= need))
        std::abort();
    if (rgb.back() != 0xA5) // written past the picture
        std::abort();
    return 0;
}
