// SPDX-License-Identifier: GPL-3.0-or-later
// What the live view needs of the camera: the next frame from the device the
// timed captures use too, kept open between them.
#pragma once

#include "CaptureSource.h"

class ILiveCamera {
public:
    virtual ~ILiveCamera() = default;
    // The next frame: frame.jpeg is the camera's own JPEG when it sends one
    // (frame.rgb is then empty), else frame.rgb holds the pixels. False when
    // no frame could be had.
    virtual bool GrabLiveFrame(SFrame& frame) = 0;
    // The size frames should have from the next grab on (the configured
    // picture size, which the timed captures ask for too).
    virtual void SetFrameSize(int nWidth, int nHeight) = 0;
};
