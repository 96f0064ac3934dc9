// SPDX-License-Identifier: GPL-3.0-or-later
// The capture steps the cycle runs: grab a frame, make the output picture
// from it, push the adjustments from the settings. Everything else is asked
// of the camera itself, through the one device interface it hands out.
#pragma once

#include "DeviceApi.h"

#include <string>

class ICaptureDevice {
public:
    virtual ~ICaptureDevice() = default;

    // The camera the steps run on.
    virtual IDeviceApi& Camera() = 0;

    virtual int IsInitialized() = 0;
    virtual void SetFormat(int nFormat) = 0;
    virtual int Grab() = 0;
    // Makes the output picture at strPath; the result is read later through
    // IsImageReady.
    virtual int StoreImage(const std::string& strPath) = 0;
    virtual int IsImageReady() = 0;

    // Pushes every adjustment and the capture size from the settings.
    virtual int ApplySettings() = 0;
    virtual void SetCaptureSize(int nWidth, int nHeight) = 0;
};
