// SPDX-License-Identifier: GPL-3.0-or-later
// What the configuration pages ask of the rest of the program: the capture
// device's sizes and its own dialogs, the dial-up phone book, the sound
// player and the clock of the time page. The desktop wires the real ones
// (DefaultSheetServices, over the application's camera); tests give their own.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IClockSetter;
class IDeviceApi;
class IDialUpProvider;

struct SSheetServices {
    // Standard sizes of the device, in its order, and whether it takes any size.
    std::function<std::vector<std::pair<int, int>>()> standardSizes;
    std::function<bool()> supportsCustomSize;
    // A device with its own dialogs: its adjustment and size dialogs.
    std::function<void()> showAdjustDialog;
    std::function<void()> showSizeDialog;
    // Dial-up: whether the service is there, and its phone book.
    std::function<bool()> rasAvailable;
    std::function<std::vector<std::string>()> rasEntries;
    // Plays a sound file to its end.
    std::function<void(const std::string&)> playSound;
    // The time page: fetches it (empty answer on failure) and sets the clock.
    std::function<std::string(const std::string&)> fetchPage;
    IClockSetter* pClockSetter = nullptr;
};

// The pages' services over the program's camera and its dial-up provider
// (asked for when a page needs it: null when there is none).
SSheetServices DefaultSheetServices(IDeviceApi& camera,
                                    std::function<std::shared_ptr<IDialUpProvider>()> dialUp);
