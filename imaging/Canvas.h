// SPDX-License-Identifier: GPL-3.0-or-later
// A drawing surface on a picture's pixels, as CLead::GetDC lends it out: one
// 32-bit word per pixel, bytes B, G, R and an unused fourth, rows top to
// bottom nStride bytes apart. What is written here is the picture itself.
#pragma once

#include <cstdint>

struct SCanvas {
    uint8_t* pBgrx = nullptr;
    int nWidth = 0;
    int nHeight = 0;
    int nStride = 0; // bytes from one row to the next
};
