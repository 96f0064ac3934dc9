// SPDX-License-Identifier: GPL-3.0-or-later
#include "PixelRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Every row length around the widths of the vector steps (4 and 8 pixels,
// with the loads that reach past them) and a frame-sized one; the source is
// exactly the row, so a read past its end shows under the sanitizers, and
// the destination has guard bytes after it that must stay as they were.
const size_t kLengths[] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,
                           12, 13, 15, 16, 17, 18, 19, 23, 31, 33, 641, 1920};
constexpr uint8_t kGuard = 0xA5;

std::vector<uint8_t> RandomRgb(size_t nPixels, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> rgb(nPixels * 3);
    for (uint8_t& b : rgb)
        b = static_cast<uint8_t>(random());
    return rgb;
}

TEST(PixelRowsTest, RgbToBgrSwapsEveryPixelAndNothingElse) {
    for (const size_t n : kLengths) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> rgb = RandomRgb(n, static_cast<uint32_t>(n));
        std::vector<uint8_t> out(n * 3 + 32, kGuard);
        CPixelRows::RgbToBgr(rgb.data(), out.data(), n);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(rgb[i * 3 + 2], out[i * 3]) << "pixel " << i;
            ASSERT_EQ(rgb[i * 3 + 1], out[i * 3 + 1]) << "pixel " << i;
            ASSERT_EQ(rgb[i * 3], out[i * 3 + 2]) << "pixel " << i;
        }
        for (size_t i = n * 3; i < out.size(); ++i)
            ASSERT_EQ(kGuard, out[i]) << "byte " << i << " past the row";
    }
}

TEST(PixelRowsTest, RgbToBgrxSpreadsEveryPixelWithAZeroFourthByte) {
    for (const size_t n : kLengths) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> rgb = RandomRgb(n, static_cast<uint32_t>(n) + 1000);
        std::vector<uint8_t> out(n * 4 + 32, kGuard);
        CPixelRows::RgbToBgrx(rgb.data(), out.data(), n);
        for (size_t i = 0; i < n; ++i) {
            ASSERT_EQ(rgb[i * 3 + 2], out[i * 4]) << "pixel " << i;
            ASSERT_EQ(rgb[i * 3 + 1], out[i * 4 + 1]) << "pixel " << i;
            ASSERT_EQ(rgb[i * 3], out[i * 4 + 2]) << "pixel " << i;
            ASSERT_EQ(0, out[i * 4 + 3]) << "pixel " << i;
        }
        for (size_t i = n * 4; i < out.size(); ++i)
            ASSERT_EQ(kGuard, out[i]) << "byte " << i << " past the row";
    }
}

} // namespace
