// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameConverter.h"

#include "PixelRows.h"
#include "YuvRows.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// These formats go through the Y'CbCr row path of CFrameConverter::ToRgb, so a format added here
// also needs a case in that method's switch. Grey counts as Y'CbCr with constant chroma.
bool IsYuv(uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
    case V4L2_PIX_FMT_GREY:
        return true;
    default:
        return false;
    }
}

// Builds the conversion matrix from what the format says of its colours, filling in defaults from
// the colourspace. The encoding is resolved before the quantization, because the quantization
// default takes the resolved encoding as an argument.
SYuvMatrix MatrixOf(const SPixelFormat& f) {
    uint32_t enc = f.ycbcrEnc;
    if (enc == V4L2_YCBCR_ENC_DEFAULT)
        enc = V4L2_MAP_YCBCR_ENC_DEFAULT(f.colorspace);
    uint32_t quantization = f.quantization;
    if (quantization == V4L2_QUANTIZATION_DEFAULT)
        quantization = V4L2_MAP_QUANTIZATION_DEFAULT(false, f.colorspace, enc);
    // Any value but full range, an unknown one included, is treated as limited.
    const bool limited = quantization != V4L2_QUANTIZATION_FULL_RANGE;
    switch (enc) {
    case V4L2_YCBCR_ENC_709:
    case V4L2_YCBCR_ENC_XV709:
        // The two numbers are the luma weights of red and blue; green has the rest, here 1 -
        // 0.2126 - 0.0722 = 0.7152.
        return SYuvMatrix::Make(0.2126, 0.0722, limited);
    case V4L2_YCBCR_ENC_BT2020:
    case V4L2_YCBCR_ENC_BT2020_CONST_LUM:
        return SYuvMatrix::Make(0.2627, 0.0593, limited);
    case V4L2_YCBCR_ENC_SMPTE240M:
        return SYuvMatrix::Make(0.212, 0.087, limited);
    default: // 601, its extended-gamut form, and anything unknown
        return SYuvMatrix::Make(0.299, 0.114, limited);
    }
}

// Chroma rows of the planar formats: the planes after the luma and their
// row length (half the luma's for 4:2:0 with separate planes).
struct SPlanes {
    size_t chromaOffset = 0; // where the first chroma plane starts
    size_t chromaStride = 0;
    // Stays 0 for NV12 and NV21, which is how FrameBytes tells one interleaved plane from two
    // separate ones.
    size_t chromaPlane = 0; // bytes of one chroma plane (separate planes only)
};

// At 640x480 with 640 bytes per line, chroma starts at 307200. NV12 then has rows of 640 bytes;
// YUV420 has rows of 320 and planes of 320 * 240 = 76800. An odd height rounds up: 5 luma rows
// have 3 chroma rows.
SPlanes PlanesOf(const SPixelFormat& f, uint32_t bpl) {
    SPlanes p;
    p.chromaOffset = size_t{bpl} * f.height;
    const size_t chromaRows = (static_cast<size_t>(f.height) + 1) / 2;
    if (f.fourcc == V4L2_PIX_FMT_NV12 || f.fourcc == V4L2_PIX_FMT_NV21) {
        p.chromaStride = bpl;
    } else {
        p.chromaStride = bpl / 2;
        p.chromaPlane = p.chromaStride * chromaRows;
    }
    return p;
}

// A bytesPerLine of zero, or one too short for the width, is raised to the least that holds a row,
// so rows never overlap.
uint32_t BytesPerLine(const SPixelFormat& f) {
    return std::max(f.bytesPerLine, CFrameConverter::LeastBytesPerLine(f.fourcc, f.width));
}

} // namespace

// The JPEG formats are accepted here although Cost gives them -1; ToRgb refuses them, as
// FrameBytes is 0 for them.
bool CFrameConverter::CanConvert(uint32_t fourcc) {
    return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG || Cost(fourcc) >= 0;
}

// The cost is the position in the table, from 0 for RGB24 to 8 for grey, and -1 for a format that
// is not listed. FrameBytes also uses it to recognise raw formats, so reordering is harmless there
// but removing an entry is not.
int CFrameConverter::Cost(uint32_t fourcc) {
    // Copies first, then the Y'CbCr formats by the bytes they move; grey
    // last, as it loses the colours.
    static constexpr uint32_t kOrder[] = {
        V4L2_PIX_FMT_RGB24, V4L2_PIX_FMT_BGR24,  V4L2_PIX_FMT_NV12,
        V4L2_PIX_FMT_NV21,  V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YVU420,
        V4L2_PIX_FMT_YUYV,  V4L2_PIX_FMT_UYVY,   V4L2_PIX_FMT_GREY};
    const auto* it = std::find(std::begin(kOrder), std::end(kOrder), fourcc);
    return it == std::end(kOrder) ? -1 : static_cast<int>(it - std::begin(kOrder));
}

uint32_t CFrameConverter::LeastBytesPerLine(uint32_t fourcc, int32_t width) {
    const uint32_t w = static_cast<uint32_t>(std::max(0, width));
    switch (fourcc) {
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
        return w * 3;
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
        // Two pixels share four bytes, so an odd width takes a whole last group: 5 pixels need 12
        // bytes.
        return (w + 1) / 2 * 4;
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
        return (w + 1) / 2 * 2;
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
        return (w + 1) / 2 * 2; // so that each chroma row holds its half
    case V4L2_PIX_FMT_GREY:
        return w;
    default:
        return 0;
    }
}

// The least number of bytes a frame must have for ToRgb to read it, or 0 for an unlisted format or
// an empty size. Padding after the very last row is not demanded.
size_t CFrameConverter::FrameBytes(const SPixelFormat& f) {
    if (Cost(f.fourcc) < 0 || f.width <= 0 || f.height <= 0)
        return 0;
    const uint32_t bpl = BytesPerLine(f);
    const size_t h = static_cast<size_t>(f.height);
    switch (f.fourcc) {
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420: {
        const SPlanes p = PlanesOf(f, bpl);
        const size_t chromaRows = (h + 1) / 2;
        const size_t chromaRow = (static_cast<size_t>(f.width) + 1) / 2 * 2;
        if (p.chromaPlane == 0) // one interleaved plane
            return p.chromaOffset + p.chromaStride * (chromaRows - 1) + chromaRow;
        // The second plane starts one full plane after the first, and its last row counts without
        // padding. For 5x3 at 8 bytes per line: 24 + 8 + 4 * 1 + 3 = 39.
        return p.chromaOffset + p.chromaPlane + p.chromaStride * (chromaRows - 1) + chromaRow / 2;
    }
    default: // packed: the last row needs no padding
        return size_t{bpl} * (h - 1) + LeastBytesPerLine(f.fourcc, f.width);
    }
}

// Output rows are packed without padding, so `rgb` must have room for width * height * 3 bytes.
// The size check up front covers every read below, so a short frame is refused before anything is
// written.
bool CFrameConverter::ToRgb(const SPixelFormat& f, const uint8_t* data, size_t size, uint8_t* rgb) {
    const size_t need = FrameBytes(f);
    if (need == 0 || size < need || !data)
        return false;
    const uint32_t bpl = BytesPerLine(f);
    const size_t w = static_cast<size_t>(f.width);
    const size_t rowOut = w * 3;

    if (f.fourcc == V4L2_PIX_FMT_RGB24 || f.fourcc == V4L2_PIX_FMT_BGR24) {
        for (int32_t row = 0; row < f.height; ++row) {
            const uint8_t* src = data + size_t{bpl} * row;
            uint8_t* dst = rgb + rowOut * row;
            if (f.fourcc == V4L2_PIX_FMT_RGB24)
                std::memcpy(dst, src, rowOut);
            else
                CPixelRows::RgbToBgr(src, dst, w); // the same swap either way
        }
        return true;
    }
    if (!IsYuv(f.fourcc))
        return false;

    const SYuvMatrix m = MatrixOf(f);
    const size_t half = (w + 1) / 2;
    // A row brought to planar form, where the format is not already.
    thread_local std::vector<uint8_t> s_rows;
    // Room for one luma row and two chroma rows with gaps between them. With an odd width the
    // packed formats write one luma sample past w, which lands in the 16-byte gap before cbs.
    s_rows.resize(w + 2 * half + 32);
    uint8_t* ys = s_rows.data();
    uint8_t* cbs = ys + w + 16;
    uint8_t* crs = cbs + half + 8;
    const SPlanes planes = PlanesOf(f, bpl);

    for (int32_t row = 0; row < f.height; ++row) {
        const uint8_t* line = data + size_t{bpl} * row;
        // Luma is read straight from the frame unless a case below unpacks it into ys; likewise cb
        // and cr point at the scratch rows unless the format has planes of its own.
        const uint8_t* y = line;
        const uint8_t* cb = cbs;
        const uint8_t* cr = crs;
        // Two luma rows share one chroma row: rows 0 and 1 use 0, rows 2 and 3 use 1.
        const size_t chromaRow = static_cast<size_t>(row / 2);
        switch (f.fourcc) {
        case V4L2_PIX_FMT_YUYV:
        case V4L2_PIX_FMT_UYVY: {
            // YUYV has luma at bytes 0 and 2, Cb at 1 and Cr at 3; UYVY has luma at 1 and 3, Cb at
            // 0 and Cr at 2.
            const size_t yAt = f.fourcc == V4L2_PIX_FMT_YUYV ? 0 : 1;
            const size_t cAt = 1 - yAt;
            for (size_t i = 0; i < half; ++i) {
                const uint8_t* q = line + 4 * i;
                ys[2 * i] = q[yAt];
                ys[2 * i + 1] = q[yAt + 2];
                cbs[i] = q[cAt];
                crs[i] = q[cAt + 2];
            }
            y = ys;
            break;
        }
        case V4L2_PIX_FMT_NV12:
        case V4L2_PIX_FMT_NV21: {
            const uint8_t* uv = data + planes.chromaOffset + planes.chromaStride * chromaRow;
            // NV12 stores Cb first in each pair, NV21 Cr first.
            const size_t bAt = f.fourcc == V4L2_PIX_FMT_NV12 ? 0 : 1;
            for (size_t i = 0; i < half; ++i) {
                cbs[i] = uv[2 * i + bAt];
                crs[i] = uv[2 * i + 1 - bAt];
            }
            break;
        }
        case V4L2_PIX_FMT_YUV420:
        case V4L2_PIX_FMT_YVU420: {
            const uint8_t* first = data + planes.chromaOffset + planes.chromaStride * chromaRow;
            const uint8_t* second = first + planes.chromaPlane;
            // YVU420 stores the Cr plane before the Cb plane, so only the pointers are exchanged
            // and nothing is copied.
            cb = f.fourcc == V4L2_PIX_FMT_YUV420 ? first : second;
            cr = f.fourcc == V4L2_PIX_FMT_YUV420 ? second : first;
            break;
        }
        case V4L2_PIX_FMT_GREY:
            // 128 is the zero point of chroma, so the pixels come out without colour.
            std::memset(cbs, 128, half);
            std::memset(crs, 128, half);
            break;
        default:
            return false;
        }
        CYuvRows::ToRgb(m, y, cb, cr, rgb + rowOut * row, w);
    }
    return true;
}
