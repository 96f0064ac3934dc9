// SPDX-License-Identifier: GPL-3.0-or-later
// Colour bars of exact Y'CbCr codes in every camera format the program
// converts, and the colours they stand for by the encoding's own matrix.
#pragma once

#include <linux/videodev2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <vector>

struct SYcc {
    uint8_t y, cb, cr;
};

// Colour bars as a camera sends them, in limited range; the same codes read
// as full range are other colours, which is what the full-range cases check.
constexpr SYcc kBars[] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                          {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
constexpr int kBarWidth = 16;

inline SYcc BarAt(int x) {
    return kBars[std::min<int>(x / kBarWidth, std::size(kBars) - 1)];
}

// The reference: the encoding's matrix in floating point.
inline std::array<int, 3> Reference(SYcc c, double kr, double kb, bool limited) {
    const double kg = 1 - kr - kb;
    const double ys = limited ? 255.0 / 219 : 1, cs = limited ? 255.0 / 224 : 1;
    const double y = ys * (c.y - (limited ? 16 : 0)), cb = cs * (c.cb - 128.0),
                 cr = cs * (c.cr - 128.0);
    const double rgb[3] = {y + 2 * (1 - kr) * cr,
                           y - 2 * (1 - kb) * kb / kg * cb - 2 * (1 - kr) * kr / kg * cr,
                           y + 2 * (1 - kb) * cb};
    std::array<int, 3> out;
    for (int i = 0; i < 3; ++i)
        out[i] = static_cast<int>(std::lround(std::clamp(rgb[i], 0.0, 255.0)));
    return out;
}

// A frame of the bars in `fourcc`, each row of the first plane `bpl` bytes.
inline std::vector<uint8_t> BarsFrame(uint32_t fourcc, int w, int h, uint32_t bpl) {
    const int half = (w + 1) / 2, chromaRows = (h + 1) / 2;
    std::vector<uint8_t> f;
    auto plane = [&](size_t stride, int rows, auto byteAt) {
        const size_t start = f.size();
        f.resize(start + stride * rows, 0xEE); // padding shows if it is ever read
        for (int row = 0; row < rows; ++row)
            for (size_t i = 0; i < stride; ++i)
                if (const int v = byteAt(i); v >= 0)
                    f[start + row * stride + i] = static_cast<uint8_t>(v);
    };
    auto inRow = [](size_t i, size_t n) { return i < n; };
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY: {
        const bool yFirst = fourcc == V4L2_PIX_FMT_YUYV;
        plane(bpl, h, [&](size_t i) {
            if (!inRow(i, size_t(half) * 4))
                return -1;
            const SYcc c = BarAt(int(i / 4) * 2);
            const int k = int(i % 4);
            if ((k % 2 == 0) == yFirst)
                return int(BarAt(int(i / 4) * 2 + k / 2).y);
            return int((k / 2 == 0) ? c.cb : c.cr);
        });
        break;
    }
    case V4L2_PIX_FMT_GREY:
        plane(bpl, h, [&](size_t i) { return inRow(i, w) ? int(BarAt(int(i)).y) : -1; });
        break;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
        plane(bpl, h, [&](size_t i) { return inRow(i, size_t(w) * 3) ? int(i * 7 % 251) : -1; });
        break;
    default: { // the 4:2:0 formats
        plane(bpl, h, [&](size_t i) { return inRow(i, w) ? int(BarAt(int(i)).y) : -1; });
        if (fourcc == V4L2_PIX_FMT_NV12 || fourcc == V4L2_PIX_FMT_NV21) {
            const bool cbFirst = fourcc == V4L2_PIX_FMT_NV12;
            plane(bpl, chromaRows, [&](size_t i) {
                if (!inRow(i, size_t(half) * 2))
                    return -1;
                const SYcc c = BarAt(int(i / 2) * 2);
                return int((i % 2 == 0) == cbFirst ? c.cb : c.cr);
            });
        } else {
            const bool cbFirst = fourcc == V4L2_PIX_FMT_YUV420;
            for (bool cb : {cbFirst, !cbFirst})
                plane(bpl / 2, chromaRows, [&](size_t i) {
                    if (!inRow(i, half))
                        return -1;
                    const SYcc c = BarAt(int(i) * 2);
                    return int(cb ? c.cb : c.cr);
                });
        }
    }
    }
    return f;
}
