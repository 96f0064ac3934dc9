// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameConverter.h"
#include "YccBars.h"
#include "YuvRows.h"

#include <linux/videodev2.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks the conversion of camera frames to RGB in three ways. The first test builds bar pictures
// for each mix of colour description, pixel format and row layout, converts them and measures the
// largest distance from a separately computed reference. The second probes the exact frame length
// at which conversion starts to be accepted, and a format that is turned down. The third feeds
// random rows to the two row loops and wants identical bytes, so the tolerance of the first test
// cannot hide a difference between them.
TEST(FrameConverter, EveryFormatGivesTheBarsOfItsEncodingAndRange) {
    const struct {
        const char* name;
        // These three go into the format as the device would report them; kr, kb and limited are
        // what the converter has to work out from them. Zero is the V4L2 default, so the JPEG row
        // expects full range from its colour space alone.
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
                // The fourcc is shown by its own four bytes, which on a little-endian machine read
                // in order, such as YUYV.
                SCOPED_TRACE(std::string(colour.name) + ", " +
                             std::string(reinterpret_cast<const char*>(&fourcc), 4) + ", " +
                             std::to_string(l.w) + "x" + std::to_string(l.h));
                const uint32_t least = CFrameConverter::LeastBytesPerLine(fourcc, l.w);
                const uint32_t bpl = least + l.padding;
                const std::vector<uint8_t> frame = BarsFrame(fourcc, l.w, l.h, bpl);
                // The frame is always laid out with bpl, even where the format says 0. The
                // converter must then arrive at the same row length by itself, or every row after
                // the first is read from the wrong place.
                SPixelFormat f{fourcc,
                               l.w,
                               l.h,
                               l.zeroBytesPerLine ? 0 : bpl,
                               colour.colorspace,
                               colour.ycbcrEnc,
                               colour.quantization};
                ASSERT_LE(CFrameConverter::FrameBytes(f), frame.size());
                // A fill other than zero, so that a pixel never written cannot pass for a black
                // one.
                std::vector<uint8_t> rgb(size_t(l.w) * l.h * 3, 0x55);
                ASSERT_TRUE(CFrameConverter::ToRgb(f, frame.data(), frame.size(), rgb.data()));
                int worst = 0;
                for (int row = 0; row < l.h; ++row)
                    for (int x = 0; x < l.w; ++x) {
                        // Output rows are packed whatever the source padding: at width 141, pixel
                        // 5 of row 2 starts at (2 * 141 + 5) * 3 = 861.
                        const uint8_t* px = &rgb[(size_t(row) * l.w + x) * 3];
                        std::array<int, 3> want;
                        if (fourcc == V4L2_PIX_FMT_RGB24 || fourcc == V4L2_PIX_FMT_BGR24) {
                            // The source steps by bpl, padding included. RGB input needs no colour
                            // matrix, so the expected value is the source bytes, reordered for
                            // BGR.
                            const uint8_t* src = &frame[size_t(row) * bpl + x * 3];
                            want = fourcc == V4L2_PIX_FMT_RGB24
                                       ? std::array<int, 3>{src[0], src[1], src[2]}
                                       : std::array<int, 3>{src[2], src[1], src[0]};
                        } else {
                            // The bar depends on x alone, so all rows expect the same colours.
                            // Grey carries no chroma, and 128 is its neutral value.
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
        // Exactly the required size: one byte less must be refused and this length accepted, which
        // pins the limit from both sides.
        const std::vector<uint8_t> frame(CFrameConverter::FrameBytes(f));
        std::vector<uint8_t> rgb(64 * 48 * 3, 0x55);
        EXPECT_FALSE(CFrameConverter::ToRgb(f, frame.data(), frame.size() - 1, rgb.data()));
        EXPECT_EQ(0x55, rgb[0]) << "nothing written";
        // Comes last because success overwrites the fill that the check above relies on.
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
            // Two pixels share a chroma sample, rounded up: 15 pixels need 8, the last serving one
            // pixel.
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
