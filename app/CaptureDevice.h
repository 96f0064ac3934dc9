// SPDX-License-Identifier: GPL-3.0-or-later
// The capture steps the cycle runs: grab a frame, make the output picture
// from it, push the adjustments from the settings. Everything else is asked
// of the camera itself, through the one device interface it hands out.
#pragma once

#include "DeviceApi.h"

#include <cstdint>
#include <string>
#include <vector>

class ICaptureDevice {
public:
    virtual ~ICaptureDevice() = default;

    // The camera the steps run on.
    virtual IDeviceApi& Camera() = 0;

    virtual int IsInitialized() = 0;
    // Tries again to open a camera that could not be opened; 1 when it is
    // open now. A reason it gives again, unchanged, is not shown again.
    virtual int Reopen() { return IsInitialized(); }
    // The camera's last status line (why it cannot be opened, say); empty
    // when it has given none.
    virtual std::string LastCameraLine() { return {}; }
    virtual void SetFormat(int nFormat) = 0;
    virtual int Grab() = 0;
    // Makes the output picture at strPath; the result is read later through
    // IsImageReady.
    virtual int StoreImage(const std::string& strPath) = 0;
    virtual int IsImageReady() = 0;
    // The stored picture's pixels (packed RGB, after its caption), from
    // memory; false when there are none.
    virtual bool CopyStoredPicture(int& nWidth, int& nHeight, std::vector<uint8_t>& rgb) {
        (void)nWidth, (void)nHeight, (void)rgb;
        return false;
    }
    // The capture is done with the stored picture and the frame it was made
    // from: their memory can go.
    virtual void ReleaseStoredPicture() {}

    // Pushes every adjustment and the capture size from the settings.
    virtual int ApplySettings() = 0;
    virtual void SetCaptureSize(int nWidth, int nHeight) = 0;
};
