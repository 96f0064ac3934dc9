// SPDX-License-Identifier: GPL-3.0-or-later
#include "PixelAdjust.h"

#include <algorithm>
#include <array>
#include <cmath>

// Builds a 256-entry table for each colour channel from the adjustments, then maps the pixels
// through them, so the floating-point work does not grow with the picture size.
void CPixelAdjust::Apply(SFrame& frame, const SAdjustments& a) {
    if (a.IsNeutral() || frame.rgb.empty())
        return;
    const double gain = 1.0 + a.contrast / 50.0; // 0 .. 2
    const int balance[3] = {a.red, a.green, a.blue};
    std::array<std::array<uint8_t, 256>, 3> lut;
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v) {
            const double shift = (a.brightness + balance[c]) * 255.0 / 100.0;
            // Contrast pivots on 128: contrast 25 gives gain 1.5, so 200 becomes 236. Brightness
            // 10 adds 25.5, giving 262 after rounding, which is clamped to 255.
            int out = static_cast<int>(std::lround((v - 128) * gain + 128 + shift));
            out = std::clamp(out, 0, 255);
            lut[c][v] = static_cast<uint8_t>(a.negative ? 255 - out : out);
        }
    frame.card = SFrame::SCard();
    uint8_t* p = frame.rgb.data();
    for (size_t i = 0, n = frame.rgb.size(); i + 2 < n; i += 3) {
        p[i] = lut[0][p[i]];
        p[i + 1] = lut[1][p[i + 1]];
        p[i + 2] = lut[2][p[i + 2]];
    }
}
