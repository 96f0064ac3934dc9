/*
 * Forwards each call of the device interface to a Dev* function of the device layer, so code that
 * drives a device needs just an IDeviceApi reference. File names and extensions go down as C
 * pointers into the caller's string, and answers come back as they are, except for a text that may
 * be null. The adapter keeps no state, so what an answer means is up to the device layer.
 * DefaultDeviceApi hands out one shared object.
 */
#include "DeviceApi.h"

#include "Device.h"

namespace {

class CDeviceLayerApi : public IDeviceApi {
public:
    int32_t Open(int32_t nFlags, void* pOwner) override { return DevOpen(nFlags, pOwner); }
    int32_t Close() override { return DevClose(); }
    int32_t BeginConfig() override { return DevBeginConfig(); }
    int32_t Grab() override { return DevGrab(); }
    int32_t SetGrabFile(const std::string& strFile) override {
        return DevSetGrabFile(strFile.c_str());
    }
    int32_t SetGrabSize(int32_t nWidth, int32_t nHeight) override {
        return DevSetGrabSize(nWidth, nHeight);
    }
    int32_t AllowsWorkerThread() override { return DevAllowsWorkerThread(); }
    std::string GetInterfaceText() override {
        const char* text = DevGetInterfaceText();
        // Building a std::string from a null pointer is undefined, so a null text becomes an empty
        // one.
        return text ? text : "";
    }
    int32_t CanWriteFormat(const std::string& strExtension) override {
        return DevCanWriteFormat(strExtension.c_str());
    }
    int32_t SetColorBalance(int32_t nRed, int32_t nGreen, int32_t nBlue) override {
        return DevSetColorBalance(nRed, nGreen, nBlue);
    }
    int32_t SetBrightness(int32_t nValue) override { return DevSetBrightness(nValue); }
    int32_t SetContrast(int32_t nValue) override { return DevSetContrast(nValue); }
    int32_t SetNegative(int32_t nValue) override { return DevSetNegative(nValue); }
    int32_t HasOwnDialogs() override { return DevHasOwnDialogs(); }
    int32_t ShowSizeDialog() override { return DevShowSizeDialog(); }
    int32_t GetSizeCount() override { return DevGetSizeCount(); }
    int32_t GetSize(int32_t nIndex, int32_t* pWidth, int32_t* pHeight) override {
        return DevGetSize(nIndex, pWidth, pHeight);
    }
    int32_t SupportsCustomSize() override { return DevSupportsCustomSize(); }
    int32_t GetCurrentSize(int32_t* pWidth, int32_t* pHeight) override {
        return DevGetCurrentSize(pWidth, pHeight);
    }
    int32_t SetParameter(int32_t nParameter, int32_t nValue) override {
        return DevSetParameter(nParameter, nValue);
    }
    int32_t ReadGrabbedFrame(const std::string& strFile, const FrameReader& take) override {
        return DevReadGrabbedFrame(strFile.c_str(), take);
    }
};

} // namespace

IDeviceApi& DefaultDeviceApi() {
    // Built on the first call, once even when threads race for it; callers share it and must not
    // delete it.
    static CDeviceLayerApi s_api;
    return s_api;
}
