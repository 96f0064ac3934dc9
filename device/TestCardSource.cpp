// SPDX-License-Identifier: GPL-3.0-or-later
#include "TestCardSource.h"

#include "PixelMemory.h"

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

struct SRect {
    int32_t x, y, w, h;
};

bool Overlap(const SRect& a, const SRect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// The bars above barsHeight and the grey ramp below, in the part of r that
// lies in the frame.
void PaintBackground(SFrame& f, const SRect& r, int32_t barsHeight) {
    const int32_t x0 = std::max(0, r.x), x1 = std::min(f.width, r.x + r.w);
    const int32_t y0 = std::max(0, r.y), y1 = std::min(f.height, r.y + r.h);
    if (x0 >= x1 || y0 >= y1)
        return;
    const size_t stride = static_cast<size_t>(f.width) * 3;
    const size_t bytes = static_cast<size_t>(x1 - x0) * 3;
    // Each band's first row in the rectangle is drawn, the others copied from it.
    const uint8_t* bandRow = nullptr;
    for (int32_t y = y0; y < y1; ++y) {
        uint8_t* row = &f.rgb[y * stride + static_cast<size_t>(x0) * 3];
        if (y == y0 || y == barsHeight) {
            for (int32_t x = x0; x < x1; ++x) {
                uint8_t* p = row + static_cast<size_t>(x - x0) * 3;
                if (y < barsHeight)
                    std::memcpy(p, kBars[std::min<int64_t>(6, int64_t{x} * 7 / f.width)], 3);
                else
                    std::memset(p, f.width > 1 ? x * 255 / (f.width - 1) : 0, 3);
            }
            bandRow = row;
        } else {
            std::memcpy(row, bandRow, bytes);
        }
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
    const size_t stride = static_cast<size_t>(width) * 3;
    const int32_t barsHeight = height * 3 / 4;

    // The moving square: one step per frame, bouncing between the edges.
    const int32_t side = std::max(2, std::min(width, height) / 6);
    const int32_t travel = std::max(1, width - side);
    const int32_t step = std::max(1, width / 40);
    const int64_t pos = static_cast<int64_t>(frameNo) * step % (2 * travel);
    const int32_t x = static_cast<int32_t>(pos < travel ? pos : 2 * travel - pos);
    const int32_t y = std::max(0, barsHeight / 2 - side / 2);

    // The time, on a black box in the lower left corner.
    char text[16];
    std::snprintf(text, sizeof text, "%02d:%02d:%02d", now.tm_hour % 100, now.tm_min % 100,
                  now.tm_sec % 100);
    const int32_t scale = std::max(1, height / 80);
    const int32_t textW = 8 * 6 * scale, textH = 7 * scale;
    const int32_t tx = 2 * scale, ty = height - textH - 3 * scale;
    const SRect box{tx - scale, ty - scale, textW + scale, textH + 2 * scale};

    // A frame that still holds a card of this size differs from the new one
    // only in the squares and the time box: the old square goes back to the
    // bars, and the box, which covers its text, is drawn again when the text
    // changed or a square touched it.
    const SFrame::SCard& old = f.card;
    const bool bReuse = old.width == width && old.height == height && f.jpeg.empty() &&
                        f.rgb.size() == stride * height;
    const SRect square{x, y, side, side};
    const SRect oldSquare{old.squareX, y, side, side};
    const bool bDrawBox = !bReuse || std::strcmp(old.time, text) != 0 || Overlap(square, box) ||
                          Overlap(oldSquare, box);
    f.width = width;
    f.height = height;
    f.jpeg.clear();
    if (bReuse) {
        PaintBackground(f, oldSquare, barsHeight);
    } else {
        ReservePrefaulted(f.rgb, stride * height);
        f.rgb.resize(stride * height);
        // Every row of a band is the same: draw one, copy it down.
        PaintBackground(f, SRect{0, 0, width, std::min(1, barsHeight)}, barsHeight);
        for (int32_t row = 1; row < barsHeight; ++row)
            std::memcpy(&f.rgb[row * stride], f.rgb.data(), stride);
        if (barsHeight < height) {
            PaintBackground(f, SRect{0, barsHeight, width, 1}, barsHeight);
            const uint8_t* ramp = &f.rgb[barsHeight * stride];
            for (int32_t row = barsHeight + 1; row < height; ++row)
                std::memcpy(&f.rgb[row * stride], ramp, stride);
        }
    }

    FillRect(f, x, y, side, side, 255, 255, 255);
    FillRect(f, x + side / 4, y + side / 4, side / 2, side / 2, 16, 16, 16);
    if (bDrawBox) {
        FillRect(f, box.x, box.y, box.w, box.h, 0, 0, 0);
        DrawText(f, tx, ty, scale, text);
    }

    f.card.width = width;
    f.card.height = height;
    f.card.squareX = x;
    std::memcpy(f.card.time, text, sizeof text);
}
