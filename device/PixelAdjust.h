// SPDX-License-Identifier: GPL-3.0-or-later
// Picture adjustments applied to the pixels, for sources without controls
// of their own (and for what a camera's controls do not cover).
#pragma once

#include "CaptureSource.h"

class CPixelAdjust {
public:
    // -50..50 each: brightness shifts, contrast stretches around mid-grey,
    // red/green/blue shift their channel; negative inverts at the end.
    static void Apply(SFrame& frame, const SAdjustments& adjust);
};
