// SPDX-License-Identifier: GPL-3.0-or-later
// libcamera's CameraManager behind the module's seam.
#pragma once

#include "LcCamera.h"

#include <memory>
#include <string>

namespace libcamera {
class CameraManager;
}

class CSystemCameraManager : public ILcCameraManager {
public:
    // A started manager, or null with the reason in `error`. libcamera logs
    // nothing on the program's standard error unless LIBCAMERA_LOG_LEVELS or
    // LIBCAMERA_LOG_FILE asks for it.
    static std::shared_ptr<ILcCameraManager> Start(std::string& error);

    std::vector<std::shared_ptr<ILcCamera>> Cameras() override;

private:
    explicit CSystemCameraManager(std::shared_ptr<libcamera::CameraManager> manager)
        : m_manager(std::move(manager)) {}

    std::shared_ptr<libcamera::CameraManager> m_manager;
};
