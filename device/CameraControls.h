// SPDX-License-Identifier: GPL-3.0-or-later
// The camera controls a profile asks for, beside the picture adjustments:
// each one unset leaves the camera's own value alone. Values are in the
// camera's own units (as `pictova --list-devices` shows its ranges) and are
// brought into the camera's range; a camera without the control ignores it.
#pragma once

#include <cstdint>
#include <optional>

struct SCameraControls {
    std::optional<bool> autoExposure;
    std::optional<int32_t> exposure; // absolute exposure time (V4L2: 100 µs units)
    std::optional<bool> autoWhiteBalance;
    std::optional<int32_t> whiteBalanceTemperature; // kelvin
    std::optional<int32_t> gain;
    std::optional<int32_t> sharpness;
    std::optional<int32_t> backlightCompensation;
    std::optional<int32_t> powerLineFrequency; // 0 off, 1 50 Hz, 2 60 Hz, 3 automatic
    std::optional<bool> autoFocus;
    std::optional<int32_t> focus; // absolute focus position

    bool operator==(const SCameraControls&) const = default;
};
