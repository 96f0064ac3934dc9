// SPDX-License-Identifier: GPL-3.0-or-later
// The device layer's state behind the Dev* operations: the chosen source,
// the grab file, the size and adjustments, the last frame. Device.cpp keeps
// one for the process; tests make their own with a fake V4L2 seam.
#pragma once

#include "CaptureModules.h"
#include "CaptureSource.h"
#include "Clock.h"
#include "Device.h"
#include "DeviceApi.h"
#include "DeviceStatus.h"
#include "GrabFileWriter.h"
#include "V4L2Api.h"

#include <memory>
#include <mutex>

class CDeviceLayer : public IDeviceApi {
public:
    enum class Kind { Auto, Test, File, V4L2, Module, Network };

    // A kind of camera that a capture module (device/modules/) brings.
    struct SModuleKind {
        const char* pszScheme;  // "libcamera:", the start of the `Device` setting
        const char* pszModule;  // "pictova-libcamera", the module's file name
        const char* pszCameras; // "libcamera cameras", as the status lines name them
        bool bNeedsArgument;    // false: the scheme alone picks the module's first camera
    };
    // The kind whose scheme starts `spec`, or null.
    static const SModuleKind* FindModuleKind(const std::string& spec);
    // The cameras of every installed module that lists its cameras.
    static std::vector<SCameraInfo> ListModuleCameras();

    CDeviceLayer(IV4L2Api& api, IClock& clock);
    ~CDeviceLayer() override;

    // Parses a `Device` setting; false for anything but the forms of Device.h.
    static bool ParseSpec(const std::string& spec, Kind& kind, std::string& argument);

    int32_t SelectSource(const char* spec, int32_t skipFrames);
    int32_t SelectSource(const std::string& spec, int32_t skipFrames) override {
        return SelectSource(spec.c_str(), skipFrames);
    }
    void SetStatusCallback(DevStatusCallback callback) override;
    void SetNetworkCamera(const SNetworkCameraSettings& settings) override;
    DevError LastError();

    int32_t Open(int32_t flags, void* owner) override;
    int32_t Close() override;
    int32_t BeginConfig() override;
    int32_t Grab() override;
    int32_t SetGrabFile(const char* fileName);
    int32_t SetGrabFile(const std::string& fileName) override {
        return SetGrabFile(fileName.c_str());
    }
    int32_t SetGrabSize(int32_t width, int32_t height) override;
    // Calls are serialised, and a camera's descriptor may be used from any thread.
    int32_t AllowsWorkerThread() override { return 1; }
    // Valid until the next Open, Close or SelectSource.
    const char* InterfaceText();
    std::string GetInterfaceText() override;
    int32_t CanWriteFormat(const char* extension);
    int32_t CanWriteFormat(const std::string& extension) override {
        return CanWriteFormat(extension.c_str());
    }
    int32_t SetColorBalance(int32_t red, int32_t green, int32_t blue) override;
    int32_t SetBrightness(int32_t value) override;
    int32_t SetContrast(int32_t value) override;
    int32_t SetNegative(int32_t value) override;
    int32_t SetCameraControls(const SCameraControls& wanted) override;
    // No source here brings dialogs of its own.
    int32_t HasOwnDialogs() override { return 0; }
    int32_t ShowSizeDialog() override { return 0; }
    int32_t GetSizeCount() override;
    int32_t GetSize(int32_t index, int32_t* width, int32_t* height) override;
    int32_t SupportsCustomSize() override;
    int32_t GetCurrentSize(int32_t* width, int32_t* height) override;
    int32_t SetParameter(int32_t parameter, int32_t value) override;
    int32_t GetLastFrame(int32_t* width, int32_t* height, const uint8_t** rgb);
    int32_t ReadGrabbedFrame(const char* fileName, const DevFrameReader& take);
    int32_t GrabLiveFrame(SFrame& frame) override;
    void ReleaseLastFrame() override;
    int32_t ReadGrabbedFrame(const std::string& fileName, const FrameReader& take) override {
        return ReadGrabbedFrame(fileName.c_str(), take);
    }

private:
    std::unique_ptr<ICaptureSource> OpenAuto();
    // A source of the module kind, null with the status reported.
    std::unique_ptr<ICaptureSource> MakeModuleSource(const SModuleKind& kind,
                                                     const std::string& argument);
    void PushAdjustments();
    bool WriteGrabFile(SFrame& frame);

    std::recursive_mutex m_mutex;
    IV4L2Api& m_api;
    IClock& m_clock;
    CDeviceStatus m_status;

    Kind m_kind = Kind::Auto;
    std::string m_strSpec;
    std::string m_strArgument;
    const SModuleKind* m_pModuleKind = nullptr;
    // Before m_source: a module's code runs its sources.
    CCaptureModules m_modules;
    int32_t m_nSkipFrames = 2;
    SNetworkCameraSettings m_network;

    std::unique_ptr<ICaptureSource> m_source;
    std::string m_strInterface = "No capture device";
    std::string m_strGrabFile = "Pictova.BMP";
    int32_t m_nWidth = 0; // 0: not set yet, the source's own default
    int32_t m_nHeight = 0;
    SAdjustments m_adjust;
    SCameraControls m_controls;
    int32_t m_nParameters[8] = {};

    SFrame m_frame;
    SFrame m_spare;
    std::vector<uint8_t> m_encoded; // the JPEG grab file, or a piece of the BMP one
    bool m_bHaveFrame = false;
    // The BMP grab file the last grab wrote (size -1: none, or not a BMP).
    SFileStamp m_grabStamp;
};
