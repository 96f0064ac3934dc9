// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameConverter.h"
#include "YuvRows.h"

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

struct SYcc {
    uint8_t y, cb, cr;
};

// Colour bars as a camera sends them, in limited range; the same codes read
// as full range are other colours, which is what the full-range cases check.
constexpr SYcc kBars[] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                          {106, 202, 222}, {81, 90, 240},  {41, 240, 110}, {16, 128, 128}};
constexpr int kBarWidth = 16;

SYcc BarAt(int x) {
    return kBars[std::min<int>(x / kBarWidth, std::size(kBars) - 1)];
}

// The reference: the encoding's matrix in floating point.
std::array<int, 3> Reference(SYcc c, double kr, double kb, bool limited) {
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
std::vector<uint8_t> BarsFrame(uint32_t fourcc, int w, int h, uint32_t bpl) {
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

TEST(FrameConverter, EveryFormatGivesTheBarsOfItsEncodingAndRange) {
    const struct {
        const char* name;
        uint32_t colorspace, ycbcrEnc, quantization;
        double kr, kb;
        bool limited;
    } colours[] = {
        {"all default: BT.601, limited", 0, 0, 0, 0.299, 0.114, true},
        {"sRGB (a UVC camera): BT.601, limited", V4L2_COLORSPACE_SRGB, 0, 0, 0.299, 0.114, true},
        {"Rec. 709: BT.709, limited", V4L2_COLORSPACE_REC709, 0, 0, 0.2126, 0.0722, true},
        {"JPEG colour space: BT.601, full", V4L2_COLORSPACE_JPEG, 0, 0, 0.299, 0.114, false},
        {"BT.709 asked for full range", V4L2_COLORSPACE_SRGB, V4L2_YCBCR_ENC_709,
         V4L2_QUANTIZATION_FULL_RANGE, 0.2126, 0.0722, false},
        {"BT.2020", V4L2_COLORSPACE_BT2020, 0, 0, 0.2627, 0.0593, true},
    };
    const uint32_t formats[] = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_UYVY,   V4L2_PIX_FMT_NV12,
                                V4L2_PIX_FMT_NV21, V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_YVU420,
                                V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_RGB24,  V4L2_PIX_FMT_BGR24};
    // An odd size leaves a partial vector step and a half chroma pair; the
    // padded case has rows longer than their pixels, the zero case none told.
    const struct {
        int w, h, padding;
        bool zeroBytesPerLine;
    } layouts[] = {{128, 4, 0, false}, {141, 5, 12, false}, {38, 3, 0, true}};

    for (const auto& colour : colours)
        for (uint32_t fourcc : formats)
            for (const auto& l : layouts) {
                SCOPED_TRACE(std::string(colour.name) + ", " +
                             std::string(reinterpret_cast<const char*>(&fourcc), 4) + ", " +
                             std::to_string(l.w) + "x" + std::to_string(l.h));
                const uint32_t least = CFrameConverter::LeastBytesPerLine(fourcc, l.w);
                const uint32_t bpl = least + l.padding;
                const std::vector<uint8_t> frame = BarsFrame(fourcc, l.w, l.h, bpl);
                SPixelFormat f{fourcc,
                               l.w,
                               l.h,
                               l.zeroBytesPerLine ? 0 : bpl,
                               colour.colorspace,
                               colour.ycbcrEnc,
                               colour.quantization};
                ASSERT_LE(CFrameConverter::FrameBytes(f), frame.size());
                std::vector<uint8_t> rgb(size_t(l.w) * l.h * 3, 0x55);
                ASSERT_TRUE(CFrameConverter::ToRgb(f, frame.data(), frame.size(), rgb.data()));
                int worst = 0;
                for (int row = 0; row < l.h; ++row)
                    for (int x = 0; x < l.w; ++x) {
                        const uint8_t* px = &rgb[(size_t(row) * l.w + x) * 3];
                        std::array<int, 3> want;
                        if (fourcc == V4L2_PIX_FMT_RGB24 || fourcc == V4L2_PIX_FMT_BGR24) {
                            const uint8_t* src = &frame[size_t(row) * bpl + x * 3];
                            want = fourcc == V4L2_PIX_FMT_RGB24
                                       ? std::array<int, 3>{src[0], src[1], src[2]}
                                       : std::array<int, 3>{src[2], src[1], src[0]};
                        } else {
                            SYcc c = BarAt(x);
                            if (fourcc == V4L2_PIX_FMT_GREY)
                                c.cb = c.cr = 128;
                            want = Reference(c, colour.kr, colour.kb, colour.limited);
                        }
                        for (int i = 0; i < 3; ++i)
                            worst = std::max(worst, std::abs(want[i] - px[i]));
                    }
                EXPECT_LE(worst, 1) << "levels from the reference";
            }
}

TEST(FrameConverter, AFrameShorterThanItsLayoutIsRefused) {
    for (uint32_t fourcc : {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUV420}) {
        const SPixelFormat f{fourcc, 64, 48, 0, 0, 0, 0};
        const std::vector<uint8_t> frame(CFrameConverter::FrameBytes(f));
        std::vector<uint8_t> rgb(64 * 48 * 3, 0x55);
        EXPECT_FALSE(CFrameConverter::ToRgb(f, frame.data(), frame.size() - 1, rgb.data()));
        EXPECT_EQ(0x55, rgb[0]) << "nothing written";
        EXPECT_TRUE(CFrameConverter::ToRgb(f, frame.data(), frame.size(), rgb.data()));
    }
    EXPECT_FALSE(CFrameConverter::CanConvert(V4L2_PIX_FMT_SBGGR8));
    EXPECT_EQ(0u, CFrameConverter::FrameBytes({V4L2_PIX_FMT_SBGGR8, 64, 48, 0, 0, 0, 0}));
}

TEST(YuvRows, TheVectorLoopGivesTheBytesOfThePlainOne) {
    std::mt19937 random(7);
    for (bool limited : {true, false}) {
        const SYuvMatrix m = SYuvMatrix::Make(0.2126, 0.0722, limited);
        for (size_t n : {1, 15, 16, 17, 47, 640}) {
            std::vector<uint8_t> y(n), cb((n + 1) / 2), cr((n + 1) / 2);
            for (auto* v : {&y, &cb, &cr})
                for (auto& b : *v)
                    b = static_cast<uint8_t>(random());
            std::vector<uint8_t> fast(n * 3), plain(n * 3);
            CYuvRows::ToRgb(m, y.data(), cb.data(), cr.data(), fast.data(), n);
            CYuvRows::ToRgbPlain(m, y.data(), cb.data(), cr.data(), plain.data(), n);
            EXPECT_EQ(plain, fast) << n << " pixels";
        }
    }
}

} // namespace
