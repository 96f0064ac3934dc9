// A capture device that is always ready, grabs at once and stores nothing;
// a test overrides only the operations its cases watch.
#pragma once

#include "CaptureDevice.h"

#include <string>

class CNullCaptureDevice : public ICaptureDevice {
public:
    int IsInitialized() override { return 1; }
    int HasOwnDialogs() override { return 0; }
    int CanGrabOnWorkerThread() override { return 1; }
    std::string GetInterfaceName() override { return "still"; }
    void SetFormat(int) override {}
    int Grab() override { return 1; }
    int StoreImage(const std::string&) override { return 1; }
    int IsImageReady() override { return 1; }
    int ApplySettings() override { return 1; }
    void SetColorBalance(int, int, int) override {}
    void SetContrast(int) override {}
    void SetBrightness(int) override {}
    void SetNegative(int) override {}
    void SetPort(int) override {}
    void SetMode(int) override {}
    void SetCaptureSize(int, int) override {}
};
