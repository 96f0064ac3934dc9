// SPDX-License-Identifier: GPL-3.0-or-later
// Row conversions between the byte orders the capture pipeline meets: the
// layer's R, G, B frames, the B, G, R rows of a BMP file and the B, G, R, X
// words of the picture component. They run once per pixel of every capture,
// so they use the processor's byte shuffles where it has them.
#pragma once

#include <cstddef>
#include <cstdint>

class CPixelRows {
public:
    // R, G, B -> B, G, R for nPixels pixels; src and dst must not overlap.
    static void RgbToBgr(const uint8_t* src, uint8_t* dst, size_t nPixels);
    // R, G, B -> B, G, R, 0 for nPixels pixels.
    static void RgbToBgrx(const uint8_t* src, uint8_t* dst, size_t nPixels);
};
