// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestCardSource.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// 5x7 glyphs for the time text, one byte per row, bit 4 leftmost.
const uint8_t kDigits[11][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, // 0
    {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E}, // 1
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, // 2
    {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E}, // 3
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, // 4
    {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E}, // 5
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, // 6
    {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08}, // 7
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, // 8
    {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C}, // 9
    {0x00, 0x0C, 0x0C, 0x00, 0x0C, 0x0C, 0x00}, // :
};

// 75% colour bars: white, yellow, cyan, green, magenta, red, blue.
const uint8_t kBars[7][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                             {191, 0, 191},   {191, 0, 0},   {0, 0, 191}};

void FillRect(SFrame& f, int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t r, uint8_t g,
              uint8_t b) {
    const int32_t x1 = std::min(f.width, x0 + w), y1 = std::min(f.height, y0 + h);
    x0 = std::max(0, x0);
    y0 = std::max(0, y0);
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* p = &f.rgb[(static_cast<size_t>(y) * f.width + x0) * 3];
        for (int32_t x = x0; x < x1; ++x, p += 3) {
            p[0] = r;
            p[1] = g;
            p[2] = b;
        }
    }
}

void DrawText(SFrame& f, int32_t x, int32_t y, int32_t scale, const char* text) {
    for (; *text; ++text, x += 6 * scale) {
        const int glyph = *text == ':' ? 10 : *text - '0';
        if (glyph < 0 || glyph > 10)
            continue;
        for (int row = 0; row < 7; ++row)
            for (int col = 0; col < 5; ++col)
                if (kDigits[glyph][row] & (0x10 >> col))
                    FillRect(f, x + col * scale, y + row * scale, scale, scale, 255, 255, 255);
    }
}

} // namespace

SizeList CTestCardSource::StandardSizes() const {
    return {{160, 120}, {320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};
}

void CTestCardSource::SetSize(int32_t width, int32_t height) {
    if (width > 0 && height > 0) {
        m_nWidth = std::min(width, 8192);
        m_nHeight = std::min(height, 8192);
    }
}

bool CTestCardSource::Grab(SFrame& frame) {
    Draw(frame, m_nWidth, m_nHeight, m_dwFrame++, m_clock.LocalTime());
    return true;
}

void CTestCardSource::Draw(SFrame& f, int32_t width, int32_t height, uint32_t frameNo,
                           const std::tm& now) {
    f.width = width;
    f.height = height;
    f.jpeg.clear();
    f.rgb.resize(static_cast<size_t>(width) * height * 3);
    const size_t stride = static_cast<size_t>(width) * 3;

    // Every row of a band is the same: draw one, copy it down.
    const int32_t barsHeight = height * 3 / 4;
    for (int32_t x = 0; x < width; ++x)
        std::memcpy(&f.rgb[x * 3], kBars[std::min<int64_t>(6, int64_t{x} * 7 / width)], 3);
    for (int32_t y = 1; y < barsHeight; ++y)
        std::memcpy(&f.rgb[y * stride], f.rgb.data(), stride);
    if (barsHeight < height) {
        uint8_t* ramp = &f.rgb[barsHeight * stride];
        for (int32_t x = 0; x < width; ++x)
            std::memset(ramp + x * 3, width > 1 ? x * 255 / (width - 1) : 0, 3);
        for (int32_t y = barsHeight + 1; y < height; ++y)
            std::memcpy(&f.rgb[y * stride], ramp, stride);
    }

    // The moving square: one step per frame, bouncing between the edges.
    const int32_t side = std::max(2, std::min(width, height) / 6);
    const int32_t travel = std::max(1, width - side);
    const int32_t step = std::max(1, width / 40);
    const int64_t pos = static_cast<int64_t>(frameNo) * step % (2 * travel);
    const int32_t x = static_cast<int32_t>(pos < travel ? pos : 2 * travel - pos);
    const int32_t y = std::max(0, barsHeight / 2 - side / 2);
    FillRect(f, x, y, side, side, 255, 255, 255);
    FillRect(f, x + side / 4, y + side / 4, side / 2, side / 2, 16, 16, 16);

    // The time, on a black box in the lower left corner.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.tm_hour % 100, now.tm_min % 100,
                  now.tm_sec % 100);
    const int32_t scale = std::max(1, height / 80);
    const int32_t textW = 8 * 6 * scale, textH = 7 * scale;
    const int32_t tx = 2 * scale, ty = height - textH - 3 * scale;
    FillRect(f, tx - scale, ty - scale, textW + scale, textH + 2 * scale, 0, 0, 0);
    DrawText(f, tx, ty, scale, text);
}
