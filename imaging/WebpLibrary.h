// SPDX-License-Identifier: GPL-3.0-or-later
// libwebp, bound on the first WebP picture, not at start: a program that
// saves JPEG never maps it.
#pragma once

#include <webp/decode.h>
#include <webp/encode.h>

#include <string>

struct SWebpApi {
    decltype(&WebPGetFeaturesInternal) getFeatures = nullptr;
    decltype(&WebPDecodeBGRAInto) decodeBgraInto = nullptr;
    decltype(&WebPConfigInitInternal) configInit = nullptr;
    decltype(&WebPPictureInitInternal) pictureInit = nullptr;
    decltype(&WebPMemoryWriterInit) memoryWriterInit = nullptr;
    decltype(&WebPMemoryWrite) memoryWrite = nullptr;
    decltype(&WebPPictureImportBGRX) importBgrx = nullptr;
    decltype(&WebPEncode) encode = nullptr;
    decltype(&WebPPictureFree) pictureFree = nullptr;
    decltype(&WebPMemoryWriterClear) memoryWriterClear = nullptr;
};

// The library once per process; null, with the reason, when it is missing.
const SWebpApi* WebpApi(std::string& strError);
