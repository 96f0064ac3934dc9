// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageFormat.h"

#include "Lead.h"

#include <algorithm>

int GetQualityFactor(int nImageQuality) {
    const int nStep = static_cast<int>(nImageQuality * 0.607 + 2.0 * nImageQuality - 2.0);
    return std::clamp(255 - nStep, 2, 255);
}

bool GetSaveFormat(int nOutputFormat, int nImageQuality, SSaveFormat& format) {
    switch (nOutputFormat) {
    case kOutputGif:
        format = {"Pictova.GIF", CLead::kFormatGif, 8, -1};
        return true;
    case kOutputJpeg:
        format = {"Pictova.JPG", CLead::kFormatJpeg, 24,
                  static_cast<short>(GetQualityFactor(nImageQuality))};
        return true;
    case kOutputPng:
        format = {"Pictova.PNG", CLead::kFormatPng, 24,
                  static_cast<short>(GetQualityFactor(nImageQuality))};
        return true;
    case kOutputWebp:
        format = {"Pictova.WEBP", CLead::kFormatWebp, 24,
                  static_cast<short>(GetQualityFactor(nImageQuality))};
        return true;
    case kOutputAvif:
        format = {"Pictova.AVIF", CLead::kFormatAvif, 24,
                  static_cast<short>(GetQualityFactor(nImageQuality))};
        return true;
    default:
        return false;
    }
}
