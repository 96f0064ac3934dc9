// SPDX-License-Identifier: GPL-3.0-or-later
// The pictova-libcamera module: libcamera cameras as capture sources. One
// camera manager serves every source and listing of the process at a time,
// as libcamera allows no second.
#pragma once

#include "CaptureModule.h"
#include "LcCamera.h"

#include <memory>
#include <mutex>

class CLibcameraModule : public ICaptureModule {
public:
    // `start` makes a started manager (the system's, or a fake in tests).
    explicit CLibcameraModule(LcManagerFactory start);
    CLibcameraModule();

    const char* Name() const override { return "libcamera"; }
    std::unique_ptr<ICaptureSource> MakeSource(const SModuleSourceArgs& args) override;
    // Each camera with its viewfinder formats and its controls (libcamera's
    // fractional controls rounded to whole numbers).
    std::vector<SCameraInfo> ListCameras() override;

    // The running manager, started when nothing holds one.
    std::shared_ptr<ILcCameraManager> Manager(std::string& error);

private:
    LcManagerFactory m_start;
    std::mutex m_mutex;
    std::weak_ptr<ILcCameraManager> m_manager;
};
