// SPDX-License-Identifier: GPL-3.0-or-later
// How each output format is saved: the scratch file the picture component
// writes, its format code, bits per pixel and quality argument, and the
// quality factor derived from Image Quality (General).
#pragma once

#include <string>
#include <vector>

// 0 BMP, 1 GIF, 2 JPEG, 3 PNG, 4 WebP, 5 AVIF.
enum EOutputFormat {
    kOutputBmp = 0,
    kOutputGif = 1,
    kOutputJpeg = 2,
    kOutputPng = 3,
    kOutputWebp = 4,
    kOutputAvif = 5,
    kOutputLast = kOutputAvif
};

// Image Quality 0..100 onto the quality factor 255..2 (75 gives 62).
int GetQualityFactor(int nImageQuality);

struct SSaveFormat {
    std::string strScratchFile; // written in the scratch directory, then copied
    short nFormat = 0;          // the picture component's format code
    short nBits = 0;
    short nQuality = 0;
};

// The extra web copies Extra Formats (WEB Server) asks for: words "webp" and
// "avif" (any case, separated by blanks or commas), each once, in the order
// given. Words naming no such format go to unknown.
std::vector<int> ParseExtraFormats(const std::string& strText, std::vector<std::string>& unknown);

// False for BMP: the grab file is published as it is, without passing
// through the picture component. Unknown codes are refused before this.
bool GetSaveFormat(int nOutputFormat, int nImageQuality, SSaveFormat& format);
