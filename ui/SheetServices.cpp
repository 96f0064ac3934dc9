// SPDX-License-Identifier: GPL-3.0-or-later
#include "SheetServices.h"

#include "ClockSetter.h"
#include "DeviceApi.h"
#include "DialUpProvider.h"
#include "SoundPlayer.h"

// Binds the pages' service callbacks to the camera, the dial-up provider and the system clock. The
// lambdas hold the camera by reference, so it must outlive the returned structure and its copies,
// while dialUp is copied into them. Nothing is queried here; the device is asked at each call.
SSheetServices DefaultSheetServices(IDeviceApi& camera,
                                    std::function<std::shared_ptr<IDialUpProvider>()> dialUp) {
    SSheetServices services;
    services.standardSizes = [&camera] {
        std::vector<std::pair<int, int>> sizes;
        const int nCount = camera.GetSizeCount();
        for (int i = 0; i < nCount; ++i) {
            int32_t nWidth = 0, nHeight = 0;
            camera.GetSize(i, &nWidth, &nHeight);
            sizes.emplace_back(nWidth, nHeight);
        }
        return sizes;
    };
    services.supportsCustomSize = [&camera] { return camera.SupportsCustomSize() != 0; };
    services.showAdjustDialog = [&camera] { camera.SetContrast(0); };
    services.showSizeDialog = [&camera] { camera.ShowSizeDialog(); };
    // The temporary shared_ptr keeps the provider alive until the call that uses its raw pointer
    // has returned.
    services.rasAvailable = [dialUp] { return IsRasAvailable(dialUp().get()) != 0; };
    services.rasEntries = [dialUp] { return EnumRasEntryNames(dialUp().get()); };
    services.playSound = [](const std::string& strFile) { PlaySoundFileToEnd(strFile); };
    services.pClockSetter = &SystemClockSetter();
    return services;
}
