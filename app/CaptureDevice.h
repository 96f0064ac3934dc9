// The capture device object as the cycle uses it: the operations of CWebCAM
// that the main window, the capture job and the configure step call.
#pragma once

#include <string>

class ICaptureDevice {
public:
    virtual ~ICaptureDevice() = default;

    virtual int IsInitialized() = 0;
    virtual int HasOwnDialogs() = 0;
    virtual int CanGrabOnWorkerThread() = 0;
    virtual std::string GetInterfaceName() = 0;

    virtual void SetFormat(int nFormat) = 0;
    virtual int Grab() = 0;
    // Makes the output picture at strPath; the result is read later through
    // IsImageReady.
    virtual int StoreImage(const std::string& strPath) = 0;
    virtual int IsImageReady() = 0;

    virtual int ApplySettings() = 0;
    virtual void SetColorBalance(int nRed, int nGreen, int nBlue) = 0;
    virtual void SetContrast(int nValue) = 0;
    virtual void SetBrightness(int nValue) = 0;
    virtual void SetNegative(int nValue) = 0;
    virtual void SetPort(int nPort) = 0;
    virtual void SetMode(int nMode) = 0;
    virtual void SetCaptureSize(int nWidth, int nHeight) = 0;
};
