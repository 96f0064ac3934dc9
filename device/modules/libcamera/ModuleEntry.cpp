// SPDX-License-Identifier: GPL-3.0-or-later
// What the module exports: its version and the module over the system's
// libcamera.
#include "LibcameraModule.h"
#include "SystemCameraManager.h"

CLibcameraModule::CLibcameraModule() : CLibcameraModule(&CSystemCameraManager::Start) {}

PICTOVA_CAPTURE_MODULE(CLibcameraModule)
