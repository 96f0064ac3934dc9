// SPDX-License-Identifier: GPL-3.0-or-later
// What the configuration pages ask of the rest of the program: the capture
// device's sizes and its own dialogs, the cameras there are and a trial of
// a source, the dial-up phone book, the sound player, the clock of the
// time page, and what this build can write (film codecs, AVIF). The
// desktop wires the real ones (DefaultSheetServices, over the
// application's camera); tests give their own.
#pragma once

#include "CameraListing.h"
#include "DeviceApi.h"

#include <QImage>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

class IClock;
class IClockSetter;
class IDeviceApi;
class IDialUpProvider;
class IFrameLoop;

using SizeChoices = std::vector<std::pair<int, int>>;

// The sizes a listed camera offers in the formats the program reads,
// smallest first, and whether it takes any size in a range.
SizeChoices OfferedSizes(const SCameraInfo& camera);
bool TakesAnySize(const SCameraInfo& camera);

// One trial of a source: the Device value, about the capture size, the
// network camera's login, and whether to grab a frame or only open it.
struct SSourceRequest {
    std::string strDevice;
    int nWidth = 0;
    int nHeight = 0;
    SNetworkCameraSettings network;
    bool bGrab = false;
};

// What one trial of a source gave: its sizes, and a picture when one was
// asked for; strError says why there is none.
struct SSourceTrial {
    SizeChoices sizes;
    bool bCustomSize = false;
    std::string strInterface;
    QImage picture;
    std::string strError;
};

// The codecs a timelapse film may have, as Codec (Timelapse) names them.
const std::vector<std::string>& FilmCodecNames();

// The film codecs this build can write, asked of the film module; without
// the module (bModule false, strWhy says why) they are not known.
struct SFilmCodecs {
    bool bModule = false;
    std::vector<std::string> usable;
    std::string strWhy;
};

struct SSheetServices {
    // Standard sizes of the device, in its order, and whether it takes any size.
    std::function<std::vector<std::pair<int, int>>()> standardSizes;
    std::function<bool()> supportsCustomSize;
    // A device with its own dialogs: its adjustment and size dialogs.
    std::function<void()> showAdjustDialog;
    std::function<void()> showSizeDialog;
    // The cameras connected now.
    std::function<std::vector<SCameraInfo>()> cameras;
    // Opens the source a request names, apart from the program's own camera,
    // and grabs one frame when it asks. Returns at once; done runs on the UI
    // thread with the outcome.
    std::function<void(const SSourceRequest& request,
                       std::function<void(const SSourceTrial&)> done)>
        trySource;
    // Lets go of the program's camera, so a trial can open the same one; the
    // window opens it again when the sheet is closed.
    std::function<void()> releaseCamera;
    // Trials still under way.
    std::function<int()> pendingTrials;
    // Dial-up: whether the service is there, and its phone book.
    std::function<bool()> rasAvailable;
    std::function<std::vector<std::string>()> rasEntries;
    // Plays a sound file to its end.
    std::function<void(const std::string&)> playSound;
    // The time page: fetches it (empty answer on failure) and sets the clock.
    std::function<std::string(const std::string&)> fetchPage;
    IClockSetter* pClockSetter = nullptr;
    // The Timelapse page's codec list.
    std::function<SFilmCodecs()> filmCodecs;
    // Empty when AVIF pictures can be written, else why not.
    std::function<std::string()> avifProblem;
};

// The pages' services over the program's camera and its dial-up provider
// (asked for when a page needs it: null when there is none); trials run on
// the loop's worker threads.
SSheetServices DefaultSheetServices(IDeviceApi& camera, IFrameLoop& loop, IClock& clock,
                                    std::function<std::shared_ptr<IDialUpProvider>()> dialUp);
