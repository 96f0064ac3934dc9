// SPDX-License-Identifier: GPL-3.0-or-later
// The live view's camera on the device layer: frames of the source that is
// open for the timed captures, at the configured picture size.
#pragma once

#include "Device.h"
#include "LiveCamera.h"

#include <functional>

class CDeviceLiveCamera : public ILiveCamera {
public:
    using GrabFunction = std::function<int32_t(SFrame&)>;
    using SizeFunction = std::function<int32_t(int32_t, int32_t)>;

    // The live grab and the size setting of a camera: the application's
    // (IDeviceApi::GrabLiveFrame, SetGrabSize), or a stand-in's (tests).
    CDeviceLiveCamera(GrabFunction grab, SizeFunction size)
        : m_grab(std::move(grab)), m_size(std::move(size)) {}

    bool GrabLiveFrame(SFrame& frame) override;
    void SetFrameSize(int nWidth, int nHeight) override;

private:
    GrabFunction m_grab;
    SizeFunction m_size;
    // A size asked for and not yet given to the device.
    int m_nWidth = 0;
    int m_nHeight = 0;
};
