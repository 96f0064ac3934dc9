// SPDX-License-Identifier: GPL-3.0-or-later
// A camera and a capture device that are always ready, grab at once and
// store nothing; a test overrides only the operations its cases watch.
#pragma once

#include "CaptureDevice.h"
#include "DeviceApi.h"

#include <string>

// A camera without a source: every call succeeds and changes nothing.
class CNullCamera : public IDeviceApi {
public:
    int32_t Open(int32_t, void*) override { return 1; }
    int32_t Close() override { return 1; }
    int32_t BeginConfig() override { return 1; }
    int32_t Grab() override { return 1; }
    int32_t SetGrabFile(const std::string&) override { return 1; }
    int32_t SetGrabSize(int32_t, int32_t) override { return 1; }
    int32_t AllowsWorkerThread() override { return m_bWorker; }
    std::string GetInterfaceText() override { return m_strInterface; }
    int32_t CanWriteFormat(const std::string&) override { return 0; }
    int32_t SetColorBalance(int32_t, int32_t, int32_t) override { return 1; }
    int32_t SetBrightness(int32_t) override { return 1; }
    int32_t SetContrast(int32_t) override { return 1; }
    int32_t SetNegative(int32_t) override { return 1; }
    int32_t HasOwnDialogs() override { return 0; }
    int32_t ShowSizeDialog() override { return 0; }
    int32_t GetSizeCount() override { return 0; }
    int32_t GetSize(int32_t, int32_t*, int32_t*) override { return 0; }
    int32_t SupportsCustomSize() override { return 1; }
    int32_t GetCurrentSize(int32_t*, int32_t*) override { return 0; }
    int32_t SetParameter(int32_t, int32_t) override { return 1; }

    int32_t m_bWorker = 1;
    std::string m_strInterface = "still";
};

class CNullCaptureDevice : public ICaptureDevice {
public:
    IDeviceApi& Camera() override { return *m_pCamera; }
    int IsInitialized() override { return 1; }
    void SetFormat(int) override {}
    int Grab() override { return 1; }
    int StoreImage(const std::string&) override { return 1; }
    int IsImageReady() override { return 1; }
    int ApplySettings() override { return 1; }
    void SetCaptureSize(int, int) override {}

    CNullCamera m_camera;
    // A test may hand out a camera of its own.
    IDeviceApi* m_pCamera = &m_camera;
};
