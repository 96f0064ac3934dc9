// SPDX-License-Identifier: GPL-3.0-or-later
// The interface of a capture module: a shared library in the module
// directory (CModuleLoader) that brings a kind of camera whose library is
// heavy or changes its ABI between releases, opened only when a `Device`
// setting names that kind. A module exports two symbols:
//
//   const uint32_t pictova_module_version = kCaptureModuleVersion;
//   ICaptureModule* pictova_capture_module();   // its one object
//
// PICTOVA_CAPTURE_MODULE(CLASS) below defines both. A module is built from
// this tree, against these headers: the version changes whenever this
// header, CaptureSource.h or DeviceStatus.h change what crosses between the
// program and a module (CameraListing.h's records included).
#pragma once

#include "CameraListing.h"
#include "CaptureSource.h"
#include "DeviceApi.h"
#include "DeviceStatus.h"

#include <cstdint>
#include <memory>
#include <string>

inline constexpr uint32_t kCaptureModuleVersion = 3;
inline constexpr const char* kCaptureModuleFactory = "pictova_capture_module";

// What a module makes a source from.
struct SModuleSourceArgs {
    // The whole `Device` setting, e.g. "libcamera:/base/soc/i2c0mux/i2c@1/imx219@10".
    std::string strSpec;
    // The part after the scheme; empty for the module's first camera.
    std::string strArgument;
    // The layer's status: the source reports through it, so each condition
    // is shown once like any other source's. Outlives the source.
    CDeviceStatus* pStatus = nullptr;
    // Frames dropped after the camera opens (`Skip Frames`).
    int32_t nSkipFrames = 2;
    // A network camera's login and the capture interval.
    SNetworkCameraSettings network;
};

class ICaptureModule {
public:
    virtual ~ICaptureModule() = default;
    // The kind it serves, as status lines name it ("libcamera").
    virtual const char* Name() const = 0;
    // A source not yet opened (the layer calls Open). Null only when the
    // module cannot work at all, with the reason reported on pStatus.
    virtual std::unique_ptr<ICaptureSource> MakeSource(const SModuleSourceArgs& args) = 0;
    // Its cameras for `pictova --list-devices` and the desktop's camera
    // page; a kind that cannot be listed (a URL) has none.
    virtual std::vector<SCameraInfo> ListCameras() { return {}; }
};

using CaptureModuleFactory = ICaptureModule* (*)();

#define PICTOVA_CAPTURE_MODULE(CLASS)                                                              \
    extern "C" __attribute__((visibility("default"))) const uint32_t pictova_module_version =      \
        kCaptureModuleVersion;                                                                     \
    extern "C" __attribute__((visibility("default"))) ICaptureModule* pictova_capture_module() {   \
        static CLASS module;                                                                       \
        return &module;                                                                            \
    }
