// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceLiveCamera.h"

bool CDeviceLiveCamera::GrabLiveFrame(SFrame& frame) {
    return m_grab([&frame](int32_t width, int32_t height, const std::vector<uint8_t>& rgb,
                           const std::vector<uint8_t>& jpeg) {
               frame.width = width;
               frame.height = height;
               frame.rgb = rgb;
               frame.jpeg = jpeg;
           }) == 1;
}
