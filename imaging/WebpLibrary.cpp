// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebpLibrary.h"

#include "ModuleLoader.h"

#include <mutex>

const SWebpApi* WebpApi(std::string& strError) {
    static CModuleLoader library;
    static SWebpApi api;
    static bool bBound = false;
    static std::string strWhy;
    static std::once_flag once;
    std::call_once(once, [] {
        using L = CModuleLoader;
        bBound = library.OpenLibrary(PICTOVA_WEBP_SONAME) &&
                 library.Bind({L::Symbol("WebPGetFeaturesInternal", api.getFeatures),
                               L::Symbol("WebPDecodeBGRAInto", api.decodeBgraInto),
                               L::Symbol("WebPConfigInitInternal", api.configInit),
                               L::Symbol("WebPPictureInitInternal", api.pictureInit),
                               L::Symbol("WebPMemoryWriterInit", api.memoryWriterInit),
                               L::Symbol("WebPMemoryWrite", api.memoryWrite),
                               L::Symbol("WebPPictureImportBGRX", api.importBgrx),
                               L::Symbol("WebPEncode", api.encode),
                               L::Symbol("WebPPictureFree", api.pictureFree),
                               L::Symbol("WebPMemoryWriterClear", api.memoryWriterClear)});
        if (!bBound)
            strWhy = "WebP needs " PICTOVA_WEBP_SONAME ": " + library.Error();
    });
    if (!bBound) {
        strError = strWhy;
        return nullptr;
    }
    return &api;
}
