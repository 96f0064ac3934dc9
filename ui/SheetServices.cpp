// SPDX-License-Identifier: GPL-3.0-or-later
#include "SheetServices.h"

#include "AvifCodec.h"
#include "CaptureSource.h"
#include "ClockSetter.h"
#include "DeviceApi.h"
#include "DialUpProvider.h"
#include "FrameCodec.h"
#include "FrameLoop.h"
#include "SoundPlayer.h"
#include "Timelapse.h"

#include <algorithm>
#include <atomic>

namespace {

// Frames a camera drops before the trial's picture, as Skip Frames does
// by default: the first ones are often badly exposed.
constexpr int kTrialSkipFrames = 2;

SizeChoices SizesOf(IDeviceApi& camera) {
    SizeChoices sizes;
    const int nCount = camera.GetSizeCount();
    for (int i = 0; i < nCount; ++i) {
        int32_t nWidth = 0, nHeight = 0;
        camera.GetSize(i, &nWidth, &nHeight);
        sizes.emplace_back(nWidth, nHeight);
    }
    return sizes;
}

QImage PictureOf(SFrame& frame) {
    if (!frame.jpeg.empty() && !CFrameCodec::DecodeJpeg(frame))
        return {};
    // Read only after the decoding, which works on the frame itself.
    const int32_t nWidth = frame.width;
    const int32_t nHeight = frame.height;
    // The buffer must hold three bytes for each pixel, so 640 by 480 needs 921600. The factors are
    // widened first so that the product is not computed in 32 bits.
    if (nWidth <= 0 || nHeight <= 0 ||
        frame.rgb.size() < static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 3)
        return {};
    // QImage only borrows the buffer here; copy() gives the picture its own pixels, which outlive
    // the caller's frame. The explicit line length says that rows are packed, without padding to
    // four bytes.
    return QImage(frame.rgb.data(), nWidth, nHeight, nWidth * 3, QImage::Format_RGB888).copy();
}

// A layer of its own, so the trial never changes the program's camera.
SSourceTrial TrySource(IClock& clock, const SSourceRequest& request) {
    SSourceTrial trial;
    std::string strLastLine;
    const std::unique_ptr<IDeviceApi> pLayer = MakeDeviceLayer(clock);
    // The callback writes to a local of this function, so it must be taken off again before the
    // return.
    pLayer->SetStatusCallback([&strLastLine](const std::string& line) { strLastLine = line; });
    // The last status line the layer reported wins over the general words given here.
    const auto reason = [&](const char* pszOtherwise) {
        return strLastLine.empty() ? std::string(pszOtherwise) : strLastLine;
    };
    pLayer->SetNetworkCamera(request.network);
    if (!pLayer->SelectSource(request.strDevice, kTrialSkipFrames)) {
        trial.strError = reason("not a source this program knows");
    } else {
        // The size is set before opening. A zero in either number skips this and leaves the choice
        // to the layer.
        if (request.nWidth > 0 && request.nHeight > 0)
            pLayer->SetGrabSize(request.nWidth, request.nHeight);
        if (pLayer->Open(0, nullptr) != 1) {
            trial.strError = reason("the source cannot be opened");
        } else {
            trial.sizes = SizesOf(*pLayer);
            trial.bCustomSize = pLayer->SupportsCustomSize() != 0;
            trial.strInterface = pLayer->GetInterfaceText();
            if (request.bGrab) {
                SFrame frame;
                if (pLayer->GrabLiveFrame(frame) == 1)
                    trial.picture = PictureOf(frame);
                // Covers a failed grab as well as a frame PictureOf turns down. The sizes and the
                // interface text stay filled, so a trial can carry both them and an error.
                if (trial.picture.isNull())
                    trial.strError = reason("the source gave no picture");
            }
        }
    }
    // Every path comes through here, also when selecting or opening failed. With the callback gone
    // first, closing can no longer change strLastLine.
    pLayer->SetStatusCallback(nullptr);
    pLayer->Close();
    return trial;
}

// A module stays mapped once opened, so its object outlives the loader;
// opening it again costs little.
SFilmCodecs AskFilmModule() {
    SFilmCodecs codecs;
    CModuleLoader loader;
    IFilmModule* pModule = OpenFilmModule(loader, codecs.strWhy);
    codecs.bModule = pModule != nullptr;
    // An empty answer from CheckCodec means the codec can be used. Without a module the list stays
    // empty and strWhy is left for the reason.
    if (pModule)
        for (const std::string& codec : FilmCodecNames())
            if (pModule->CheckCodec(codec).empty())
                codecs.usable.push_back(codec);
    return codecs;
}

} // namespace

const std::vector<std::string>& FilmCodecNames() {
    static const std::vector<std::string> names = {"h264", "openh264", "av1"};
    return names;
}

SizeChoices OfferedSizes(const SCameraInfo& camera) {
    SizeChoices sizes;
    for (const SCameraFormat& format : camera.formats) {
        if (!format.readable)
            continue;
        for (const SCameraFrameSize& size : format.sizes)
            sizes.emplace_back(size.width, size.height);
    }
    // Sorts by area, then by width: 640 by 480 (307200) comes before 800 by 600 (480000), and 300
    // by 400 before 400 by 300. Equal sizes from different formats end up side by side, which
    // unique needs to drop them.
    std::sort(sizes.begin(), sizes.end(), [](const auto& a, const auto& b) {
        return std::pair(a.first * a.second, a.first) < std::pair(b.first * b.second, b.first);
    });
    sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
    return sizes;
}

// One readable format with a range is enough; a camera without formats gives false.
bool TakesAnySize(const SCameraInfo& camera) {
    return std::any_of(camera.formats.begin(), camera.formats.end(),
                       [](const SCameraFormat& format) { return format.readable && format.range; });
}

// The functions hold camera, loop and clock by reference, so these must outlive the services and
// any trial still running.
SSheetServices DefaultSheetServices(IDeviceApi& camera, IFrameLoop& loop, IClock& clock,
                                    std::function<std::shared_ptr<IDialUpProvider>()> dialUp) {
    SSheetServices services;
    services.standardSizes = [&camera] { return SizesOf(camera); };
    services.supportsCustomSize = [&camera] { return camera.SupportsCustomSize() != 0; };
    services.showAdjustDialog = [&camera] { camera.SetContrast(0); };
    services.showSizeDialog = [&camera] { camera.ShowSizeDialog(); };
    services.cameras = [] { return ListCameras(); };
    // Shared by the trial functions and the counter's reader, so it lives as long as the last of
    // them.
    auto pPending = std::make_shared<std::atomic<int>>(0);
    services.trySource = [&loop, &clock, pPending](const SSourceRequest& request,
                                                   std::function<void(const SSourceTrial&)> done) {
        // Counted before the thread starts, so pendingTrials includes the trial as soon as
        // trySource returns.
        ++*pPending;
        loop.StartThread([&loop, &clock, pPending, request, done = std::move(done)] {
            SSourceTrial trial = TrySource(clock, request);
            loop.Post([pPending, done, trial = std::move(trial)] {
                // Counted down before done runs, so with a single trial pendingTrials already
                // answers 0 inside done.
                --*pPending;
                done(trial);
            });
        });
    };
    services.releaseCamera = [&camera] { camera.Close(); };
    services.pendingTrials = [pPending] { return pPending->load(); };
    // The provider is asked for anew at each call, and the temporary pointer keeps it alive until
    // the call has returned.
    services.rasAvailable = [dialUp] { return IsRasAvailable(dialUp().get()) != 0; };
    services.rasEntries = [dialUp] { return EnumRasEntryNames(dialUp().get()); };
    services.playSound = [](const std::string& strFile) { PlaySoundFileToEnd(strFile); };
    services.pClockSetter = &SystemClockSetter();
    services.filmCodecs = AskFilmModule;
    services.avifProblem = [] {
        std::string strWhy;
        AvifAvailable(strWhy);
        return strWhy;
    };
    return services;
}
