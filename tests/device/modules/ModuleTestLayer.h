// SPDX-License-Identifier: GPL-3.0-or-later
// A device layer for the module tests, with no V4L2 camera and its status
// lines kept.
#pragma once

#include "DeviceLayer.h"
#include "FakeV4L2.h"

#include <string>
#include <vector>

struct SModuleTestLayer {
    CFakeV4L2 api;
    CFakeClock clock;
    CDeviceLayer device{api, clock};
    std::vector<std::string> lines;
    SModuleTestLayer() {
        device.SetStatusCallback([this](const std::string& line) { lines.push_back(line); });
    }
};
