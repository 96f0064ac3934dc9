// The capture device operations as one interface, so the capture device
// object can be driven by the real device layer or by a stand-in.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

class IDeviceApi {
public:
    virtual ~IDeviceApi() = default;

    virtual int32_t Open(int32_t nFlags, void* pOwner) = 0;
    virtual int32_t Close() = 0;
    virtual int32_t BeginConfig() = 0;
    virtual int32_t Grab() = 0;
    virtual int32_t SetGrabFile(const std::string& strFile) = 0;
    virtual int32_t SetGrabSize(int32_t nWidth, int32_t nHeight) = 0;
    virtual int32_t AllowsWorkerThread() = 0;
    virtual std::string GetInterfaceText() = 0;
    virtual int32_t CanWriteFormat(const std::string& strExtension) = 0;
    virtual int32_t SetColorBalance(int32_t nRed, int32_t nGreen, int32_t nBlue) = 0;
    virtual int32_t SetBrightness(int32_t nValue) = 0;
    virtual int32_t SetContrast(int32_t nValue) = 0;
    virtual int32_t SetNegative(int32_t nValue) = 0;
    virtual int32_t HasOwnDialogs() = 0;
    virtual int32_t ShowSizeDialog() = 0;
    virtual int32_t GetSizeCount() = 0;
    virtual int32_t GetSize(int32_t nIndex, int32_t* pWidth, int32_t* pHeight) = 0;
    virtual int32_t SupportsCustomSize() = 0;
    virtual int32_t GetCurrentSize(int32_t* pWidth, int32_t* pHeight) = 0;
    virtual int32_t SetParameter(int32_t nParameter, int32_t nValue) = 0;

    // The pixels of the last grab (24-bit RGB rows, top to bottom), handed
    // over while strFile is still exactly the grab file that grab wrote; 1
    // when handed over, 0 when the file must be read instead. A device that
    // cannot tell answers 0.
    using FrameReader = std::function<void(int32_t nWidth, int32_t nHeight, const uint8_t* pRgb)>;
    virtual int32_t ReadGrabbedFrame(const std::string& strFile, const FrameReader& take) {
        (void)strFile;
        (void)take;
        return 0;
    }
};

// The device layer of this program (the Dev* operations).
IDeviceApi& DefaultDeviceApi();
