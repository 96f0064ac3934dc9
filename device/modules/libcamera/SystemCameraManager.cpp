// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemCameraManager.h"

#include "SystemCamera.h"

#include <libcamera/libcamera.h>
#include <libcamera/logging.h>

#include <cstdlib>
#include <cstring>

// Starts libcamera and wraps its cameras in the module's interfaces. The manager that Start
// returns shares ownership of the running CameraManager, and Cameras hands that same pointer to
// each camera it wraps, so libcamera keeps running until the last of them lets go.
std::shared_ptr<ILcCameraManager> CSystemCameraManager::Start(std::string& error) {
    if (!std::getenv("LIBCAMERA_LOG_LEVELS") && !std::getenv("LIBCAMERA_LOG_FILE"))
        libcamera::logSetTarget(libcamera::LoggingTargetNone);
    std::shared_ptr<libcamera::CameraManager> manager(new libcamera::CameraManager,
                                                      [](libcamera::CameraManager* m) {
                                                          // Runs when the last owner lets go, and also when
                                                          // the start below fails.
                                                          m->stop();
                                                          delete m;
                                                      });
    if (const int ret = manager->start(); ret < 0) {
        // start() reports failure as a negative errno value, so the sign is turned for strerror.
        error = std::strerror(-ret);
        return nullptr;
    }
    return std::shared_ptr<ILcCameraManager>(new CSystemCameraManager(std::move(manager)));
}

std::vector<std::shared_ptr<ILcCamera>> CSystemCameraManager::Cameras() {
    std::vector<std::shared_ptr<ILcCamera>> cameras;
    for (const std::shared_ptr<libcamera::Camera>& camera : m_manager->cameras())
        cameras.push_back(std::make_shared<CSystemCamera>(m_manager, camera));
    return cameras;
}
