// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageFormat.h"

#include "Lead.h"

#include <algorithm>
#include <cctype>

// Turns the Image Quality setting and an output format code into the arguments the picture
// component saves with. GetSaveFormat fills them in for a main picture or an extra copy, taking
// the quality from GetQualityFactor, and ParseExtraFormats yields codes that can be passed back to
// GetSaveFormat.
int GetQualityFactor(int nImageQuality) {
    // At 75 the step is 193 (45.525 + 150 - 2, cut to a whole number), so the factor is 62. The
    // clamp catches both ends: 0 would give 257, and 100 would give -3.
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

std::vector<int> ParseExtraFormats(const std::string& strText, std::vector<std::string>& unknown) {
    std::vector<int> formats;
    std::string word;
    auto take = [&] {
        if (word.empty())
            return;
        std::string lower = word;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        // Format codes are never negative, so -1 can mark an unknown word.
        const int nFormat = lower == "webp" ? kOutputWebp : lower == "avif" ? kOutputAvif : -1;
        if (nFormat < 0)
            unknown.push_back(word);
        else if (std::find(formats.begin(), formats.end(), nFormat) == formats.end())
            formats.push_back(nFormat);
        word.clear();
    };
    for (const char c : strText) {
        if (c == ' ' || c == '\t' || c == ',')
            take();
        else
            word += c;
    }
    // The last word has no separator after it, so it is taken here.
    take();
    return formats;
}
