#include "SheetServices.h"

#include "ClockSetter.h"
#include "Device.h"
#include "DialUpProvider.h"
#include "SoundPlayer.h"

SSheetServices DefaultSheetServices() {
    SSheetServices services;
    services.standardSizes = [] {
        std::vector<std::pair<int, int>> sizes;
        const int nCount = DevGetSizeCount();
        for (int i = 0; i < nCount; ++i) {
            int32_t nWidth = 0, nHeight = 0;
            DevGetSize(i, &nWidth, &nHeight);
            sizes.emplace_back(nWidth, nHeight);
        }
        return sizes;
    };
    services.supportsCustomSize = [] { return DevSupportsCustomSize() != 0; };
    services.showAdjustDialog = [] { DevSetContrast(0); };
    services.showSizeDialog = [] { DevShowSizeDialog(); };
    services.rasAvailable = [] { return IsRasAvailable() != 0; };
    services.rasEntries = [] { return EnumRasEntryNames(); };
    services.playSound = [](const std::string& strFile) { PlaySoundFileToEnd(strFile); };
    services.pClockSetter = &SystemClockSetter();
    return services;
}
