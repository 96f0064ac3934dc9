// SPDX-License-Identifier: GPL-3.0-or-later
// The row loop of every Y'CbCr camera format: one row of luma beside its
// half-width chroma rows, to R, G, B. Camera formats are first brought to
// that planar row (FrameConverter), so one loop, vectorised where the
// processor allows, serves them all.
#pragma once

#include <cstddef>
#include <cstdint>

// The matrix of one encoding and range, in the fixed point the row loop uses:
// each colour is (Y - yOffset) * y + (Cb - 128) * cb + (Cr - 128) * cr, with
// the factors scaled by 8192 (what the 16-bit multiply keeps exact enough).
struct SYuvMatrix {
    int16_t yOffset = 16;
    int16_t y = 0;
    int16_t crToR = 0;
    int16_t cbToG = 0; // subtracted
    int16_t crToG = 0; // subtracted
    int16_t cbToB = 0;

    // kr, kb: the luma weights of red and blue (BT.601: 0.299, 0.114);
    // limited: Y 16-235 and C 16-240 rather than 0-255.
    static SYuvMatrix Make(double kr, double kb, bool limited);
};

class CYuvRows {
public:
    // n pixels from y[0..n), cb and cr [0..(n+1)/2) to n R, G, B triples.
    static void ToRgb(const SYuvMatrix& m, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                      uint8_t* rgb, size_t n);
    // The same loop without the processor's vector units, for comparison.
    static void ToRgbPlain(const SYuvMatrix& m, const uint8_t* y, const uint8_t* cb,
                           const uint8_t* cr, uint8_t* rgb, size_t n);
};
