// SPDX-License-Identifier: GPL-3.0-or-later
#include "LcPixelFormats.h"

#include <linux/videodev2.h>

// Maps libcamera's format codes and colour descriptions to the V4L2 ones that CFrameConverter
// works with. The table in V4L2CodeOf decides what counts as readable: IsReadable and
// PixelFormatOf both go through it, so a new row takes effect in both. Text serves display only,
// and nothing here keeps state.
uint32_t CLcPixelFormats::V4L2CodeOf(uint32_t fourcc) {
    static constexpr struct {
        uint32_t lc;
        uint32_t v4l2;
    } kFormats[] = {
        {kMjpeg, V4L2_PIX_FMT_MJPEG},
        {LcFourcc('Y', 'U', 'Y', 'V'), V4L2_PIX_FMT_YUYV},
        {LcFourcc('U', 'Y', 'V', 'Y'), V4L2_PIX_FMT_UYVY},
        {LcFourcc('N', 'V', '1', '2'), V4L2_PIX_FMT_NV12},
        {LcFourcc('N', 'V', '2', '1'), V4L2_PIX_FMT_NV21},
        {LcFourcc('Y', 'U', '1', '2'), V4L2_PIX_FMT_YUV420},
        {LcFourcc('Y', 'V', '1', '2'), V4L2_PIX_FMT_YVU420},
        {LcFourcc('R', 'G', '2', '4'), V4L2_PIX_FMT_BGR24},
        {LcFourcc('B', 'G', '2', '4'), V4L2_PIX_FMT_RGB24},
        {LcFourcc('R', '8', ' ', ' '), V4L2_PIX_FMT_GREY},
    };
    for (const auto& f : kFormats)
        if (f.lc == fourcc)
            return f.v4l2;
    return 0;
}

std::string CLcPixelFormats::Text(uint32_t fourcc) {
    std::string text;
    for (int shift = 0; shift < 32; shift += 8) {
        // The lowest byte is the first letter. A byte outside printable ASCII becomes '?', whether
        // char is signed or not.
        const char c = static_cast<char>(fourcc >> shift & 0xff);
        text += c >= 0x20 && c < 0x7f ? c : '?';
    }
    // For four blanks find_last_not_of gives npos, and npos + 1 wraps to 0, which leaves an empty
    // text.
    return text.substr(0, text.find_last_not_of(' ') + 1);
}

SPixelFormat CLcPixelFormats::PixelFormatOf(const SLcStream& stream) {
    SPixelFormat f;
    f.fourcc = V4L2CodeOf(stream.fourcc);
    f.width = stream.width;
    f.height = stream.height;
    f.bytesPerLine = stream.stride;
    switch (stream.encoding) {
    case SLcStream::Encoding::Rec601:
        f.ycbcrEnc = V4L2_YCBCR_ENC_601;
        break;
    case SLcStream::Encoding::Rec709:
        f.ycbcrEnc = V4L2_YCBCR_ENC_709;
        break;
    case SLcStream::Encoding::Rec2020:
        f.ycbcrEnc = V4L2_YCBCR_ENC_BT2020;
        break;
    case SLcStream::Encoding::Unknown:
        break; // V4L2's default: BT.601
    }
    // An unset fullRange leaves quantization at the default SPixelFormat gives it.
    if (stream.fullRange)
        f.quantization =
            *stream.fullRange ? V4L2_QUANTIZATION_FULL_RANGE : V4L2_QUANTIZATION_LIM_RANGE;
    return f;
}
