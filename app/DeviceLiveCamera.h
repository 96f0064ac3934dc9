// SPDX-License-Identifier: GPL-3.0-or-later
// The live view's camera on the device layer: frames of the source that is
// open for the timed captures, at the configured picture size.
#pragma once

#include "Device.h"
#include "LiveCamera.h"

#include <functional>

class CDeviceLiveCamera : public ILiveCamera {
public:
    using GrabFunction = std::function<int32_t(const DevLiveFrameReader&)>;

    // The process's device layer, or another one's live grab (tests).
    explicit CDeviceLiveCamera(GrabFunction grab = DevGrabLiveFrame) : m_grab(std::move(grab)) {}

    bool GrabLiveFrame(SFrame& frame) override;

private:
    GrabFunction m_grab;
};
