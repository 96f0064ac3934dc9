// SPDX-License-Identifier: GPL-3.0-or-later
// The libcamera module's logic against a fake camera manager: which format
// and size it takes, the pixels of each format, the newest frame, controls,
// and one status line for each way a camera fails.
#include "LibcameraSource.h"
#include "FakeLcCamera.h"
#include "LibcameraModule.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr uint32_t kYuyv = LcFourcc('Y', 'U', 'Y', 'V');
constexpr uint32_t kNv12 = LcFourcc('N', 'V', '1', '2');
constexpr uint32_t kRg24 = LcFourcc('R', 'G', '2', '4');
constexpr uint32_t kBg24 = LcFourcc('B', 'G', '2', '4');
constexpr uint32_t kMjpg = LcFourcc('M', 'J', 'P', 'G');
constexpr uint32_t kBayer = LcFourcc('p', 'R', 'A', 'A');

SLcFormat Format(uint32_t fourcc, std::vector<std::pair<int32_t, int32_t>> sizes) {
    SLcFormat f;
    f.fourcc = fourcc;
    f.sizes = std::move(sizes);
    return f;
}

SLcControlInfo FloatControl(const char* name, double min, double max, double def) {
    SLcControlInfo c;
    c.name = name;
    c.type = SLcControlInfo::Type::Float;
    c.minimum = min;
    c.maximum = max;
    c.def = def;
    return c;
}

// A source over one fake camera "cam0", with its status lines.
struct SRig {
    std::shared_ptr<CFakeLcManager> manager = std::make_shared<CFakeLcManager>();
    std::shared_ptr<CFakeLcCamera> camera = std::make_shared<CFakeLcCamera>("cam0");
    CDeviceStatus status;
    std::vector<std::string> lines;
    std::unique_ptr<CLibcameraSource> source;
    int managersMade = 0;

    explicit SRig(std::string id = "", int32_t skipFrames = 0) {
        manager->cameras.push_back(camera);
        status.SetCallback([this](const std::string& line) { lines.push_back(line); });
        source = std::make_unique<CLibcameraSource>(
            [this](std::string&) -> std::shared_ptr<ILcCameraManager> {
                ++managersMade;
                return manager;
            },
            std::move(id), skipFrames, status);
    }
};

TEST(LibcameraSource, TakesMjpegElseTheCheapestFormatItConverts) {
    const struct {
        const char* what;
        std::vector<uint32_t> offered;
        uint32_t taken; // 0: none
    } cases[] = {
        {"MJPEG whenever it is offered", {kYuyv, kMjpg, kNv12}, kMjpg},
        {"NV12 moves fewer bytes than YUYV", {kYuyv, kNv12}, kNv12},
        {"RGB is a copy", {kYuyv, kRg24}, kRg24},
        {"a raw Bayer format is passed over", {kBayer, kYuyv}, kYuyv},
        {"nothing readable", {kBayer}, 0},
        {"nothing at all", {}, 0},
    };
    for (const auto& c : cases) {
        std::vector<SLcFormat> formats;
        for (uint32_t fourcc : c.offered)
            formats.push_back(Format(fourcc, {{640, 480}}));
        const SLcFormat* taken = CLibcameraSource::ChooseFormat(formats);
        EXPECT_EQ(c.taken, taken ? taken->fourcc : 0) << c.what;
    }
}

TEST(LibcameraSource, TakesTheNearestSize) {
    const SLcFormat listed = Format(kYuyv, {{320, 240}, {640, 480}, {1280, 720}, {1920, 1080}});
    EXPECT_EQ(std::make_pair(640, 480), CLibcameraSource::NearestSize(listed, 640, 480));
    EXPECT_EQ(std::make_pair(1280, 720), CLibcameraSource::NearestSize(listed, 1024, 768));
    EXPECT_EQ(std::make_pair(320, 240), CLibcameraSource::NearestSize(listed, 80, 60));
    SLcFormat range = Format(kNv12, {});
    range.minWidth = 64;
    range.minHeight = 64;
    range.maxWidth = 3280;
    range.maxHeight = 2464;
    EXPECT_EQ(std::make_pair(800, 600), CLibcameraSource::NearestSize(range, 800, 600));
    EXPECT_EQ(std::make_pair(3280, 64), CLibcameraSource::NearestSize(range, 4000, 10));

    SRig rig;
    rig.camera->formats = {listed};
    rig.source->SetSize(1024, 768);
    ASSERT_TRUE(rig.source->Open());
    EXPECT_EQ(1280, rig.camera->configured.width);
    EXPECT_EQ(std::make_pair(1280, 720), rig.source->CurrentSize());
    // Another size while streaming is a new configuration.
    rig.source->SetSize(320, 240);
    EXPECT_EQ(320, rig.camera->configured.width);
    EXPECT_TRUE(rig.camera->streaming);
}

TEST(LibcameraSource, ConvertsEachFormatWithItsEncodingAndRange) {
    // Bars of known Y'CbCr: red in BT.601 and BT.709 (limited range), white
    // and black, and a grey that full range keeps as it is.
    const struct {
        const char* what;
        uint32_t fourcc;
        int32_t width, height;
        SLcStream::Encoding encoding;
        std::optional<bool> fullRange;
        uint32_t padding;
        std::vector<uint8_t> bytes;
        uint8_t r, g, b; // every pixel
    } cases[] = {
        {"YUYV red, BT.601 by default",
         kYuyv,
         2,
         1,
         SLcStream::Encoding::Unknown,
         {},
         0,
         {81, 90, 81, 240},
         255,
         0,
         0},
        {"YUYV red, BT.709",
         kYuyv,
         2,
         1,
         SLcStream::Encoding::Rec709,
         false,
         0,
         {63, 102, 63, 240},
         255,
         0,
         0},
        {"YUYV white, limited range by default",
         kYuyv,
         2,
         1,
         SLcStream::Encoding::Rec601,
         {},
         0,
         {235, 128, 235, 128},
         255,
         255,
         255},
        {"YUYV black, limited range",
         kYuyv,
         2,
         1,
         SLcStream::Encoding::Rec601,
         false,
         0,
         {16, 128, 16, 128},
         0,
         0,
         0},
        {"YUYV grey, full range",
         kYuyv,
         2,
         1,
         SLcStream::Encoding::Rec601,
         true,
         0,
         {235, 128, 235, 128},
         235,
         235,
         235},
        {"YUYV rows with padding",
         kYuyv,
         2,
         2,
         SLcStream::Encoding::Unknown,
         {},
         4,
         {81, 90, 81, 240, 0, 0, 0, 0, 81, 90, 81, 240, 0, 0, 0, 0},
         255,
         0,
         0},
        {"NV12 red",
         kNv12,
         2,
         2,
         SLcStream::Encoding::Unknown,
         {},
         0,
         {81, 81, 81, 81, 90, 240},
         255,
         0,
         0},
        {"RGB888 is B, G, R in memory",
         kRg24,
         1,
         1,
         SLcStream::Encoding::Unknown,
         {},
         0,
         {30, 20, 10},
         10,
         20,
         30},
        {"BGR888 is R, G, B in memory",
         kBg24,
         1,
         1,
         SLcStream::Encoding::Unknown,
         {},
         0,
         {10, 20, 30},
         10,
         20,
         30},
    };
    for (const auto& c : cases) {
        SRig rig;
        rig.camera->formats = {Format(c.fourcc, {{c.width, c.height}})};
        rig.camera->encoding = c.encoding;
        rig.camera->fullRange = c.fullRange;
        rig.camera->padding = c.padding;
        ASSERT_TRUE(rig.source->Open()) << c.what << testing::PrintToString(rig.lines);
        EXPECT_FALSE(rig.source->DeliversJpeg()) << c.what;
        rig.camera->frames.push_back(c.bytes);
        SFrame frame;
        ASSERT_TRUE(rig.source->Grab(frame)) << c.what << testing::PrintToString(rig.lines);
        ASSERT_EQ(c.width, frame.width) << c.what;
        ASSERT_EQ(c.height, frame.height) << c.what;
        ASSERT_EQ(size_t(3 * c.width * c.height), frame.rgb.size()) << c.what;
        EXPECT_TRUE(frame.jpeg.empty()) << c.what;
        for (size_t i = 0; i < frame.rgb.size(); i += 3) {
            EXPECT_NEAR(c.r, frame.rgb[i], 2) << c.what << " pixel " << i / 3;
            EXPECT_NEAR(c.g, frame.rgb[i + 1], 2) << c.what << " pixel " << i / 3;
            EXPECT_NEAR(c.b, frame.rgb[i + 2], 2) << c.what << " pixel " << i / 3;
        }
    }
}

TEST(LibcameraSource, PassesTheCamerasJpegThroughAndTakesTheNewestFrame) {
    SRig rig("", 2);
    rig.camera->formats = {Format(kYuyv, {{640, 480}}), Format(kMjpg, {{640, 480}})};
    // Three frames came before the grab: two are skipped at the open.
    rig.camera->frames = {{0xff, 0xd8, 1}};
    ASSERT_TRUE(rig.source->Open());
    EXPECT_EQ(1, rig.camera->takes); // the one frame there, then no more
    EXPECT_TRUE(rig.source->DeliversJpeg());

    rig.camera->frames = {{0xff, 0xd8, 2}, {0xff, 0xd8, 3}, {0xff, 0xd8, 4}};
    SFrame frame;
    frame.rgb.assign(12, 1);
    ASSERT_TRUE(rig.source->Grab(frame));
    EXPECT_EQ((std::vector<uint8_t>{0xff, 0xd8, 4}), frame.jpeg);
    EXPECT_TRUE(frame.rgb.empty());
    EXPECT_EQ(640, frame.width);
    EXPECT_STREQ("libcamera camera imx219 (cam0)", rig.source->Describe().c_str());
}

TEST(LibcameraSource, SendsOnlyTheAdjustmentsThatChangeToTheControlsItHas) {
    SRig rig;
    rig.camera->formats = {Format(kYuyv, {{2, 1}})};
    rig.camera->controls = {FloatControl("Brightness", -1, 1, 0),
                            FloatControl("Contrast", 0, 32, 1)};
    ASSERT_TRUE(rig.source->Open());
    // Neutral adjustments leave the camera's own settings alone.
    EXPECT_TRUE(rig.camera->startControls.empty());
    rig.source->SetAdjustments(SAdjustments());
    EXPECT_TRUE(rig.camera->setControls.empty());

    SAdjustments wanted;
    wanted.brightness = 25;
    wanted.red = 10;
    rig.source->SetAdjustments(wanted);
    ASSERT_EQ(1u, rig.camera->setControls.size());
    EXPECT_EQ((std::vector<SLcControlValue>{{"Brightness", 0.5f}}), rig.camera->setControls[0]);
    // The camera has no colour balance: the pixels take it.
    EXPECT_EQ(0, rig.source->PixelAdjustments().brightness);
    EXPECT_EQ(10, rig.source->PixelAdjustments().red);

    wanted.brightness = 0;
    wanted.contrast = -25;
    rig.source->SetAdjustments(wanted);
    ASSERT_EQ(2u, rig.camera->setControls.size());
    EXPECT_EQ((std::vector<SLcControlValue>{{"Brightness", 0.0f}, {"Contrast", 0.5f}}),
              rig.camera->setControls[1]);

    // A reopened camera starts with what is wanted.
    ASSERT_TRUE(rig.source->Open());
    EXPECT_EQ((std::vector<SLcControlValue>{{"Contrast", 0.5f}}), rig.camera->startControls);

    // A camera without the controls leaves everything to the pixels.
    SRig bare;
    bare.camera->formats = {Format(kYuyv, {{2, 1}})};
    ASSERT_TRUE(bare.source->Open());
    bare.source->SetAdjustments(wanted);
    EXPECT_TRUE(bare.camera->setControls.empty());
    EXPECT_EQ(-25, bare.source->PixelAdjustments().contrast);
}

TEST(LibcameraSource, SendsTheProfilesCameraControlsInTheCamerasRangeOnce) {
    auto control = [](const char* name, SLcControlInfo::Type type, double min, double max) {
        SLcControlInfo c;
        c.name = name;
        c.type = type;
        c.minimum = min;
        c.maximum = max;
        return c;
    };
    using T = SLcControlInfo::Type;
    SRig rig;
    rig.camera->formats = {Format(kYuyv, {{2, 1}})};
    rig.camera->controls = {
        control("AeEnable", T::Bool, 0, 1), control("ExposureTime", T::Integer, 100, 100000),
        control("AnalogueGain", T::Float, 1, 16), control("AfMode", T::Integer, 0, 2)};
    SCameraControls wanted;
    wanted.autoExposure = false;
    wanted.exposure = 250000; // beyond the camera's longest
    wanted.gain = 4;
    wanted.autoFocus = true;
    wanted.sharpness = 3; // the camera has no sharpness
    rig.source->SetCameraControls(wanted);
    ASSERT_TRUE(rig.source->Open());
    EXPECT_EQ((std::vector<SLcControlValue>{{"AeEnable", false},
                                            {"ExposureTime", int32_t{100000}},
                                            {"AnalogueGain", 4.0f},
                                            {"AfMode", int32_t{2}}}),
              rig.camera->startControls);

    // The same again sends nothing; a new gain sends the gain alone.
    rig.source->SetCameraControls(wanted);
    EXPECT_TRUE(rig.camera->setControls.empty());
    wanted.gain = 8;
    rig.source->SetCameraControls(wanted);
    ASSERT_EQ(1u, rig.camera->setControls.size());
    EXPECT_EQ((std::vector<SLcControlValue>{{"AnalogueGain", 8.0f}}), rig.camera->setControls[0]);

    // A profile that sets none leaves the camera alone.
    SRig untouched;
    untouched.camera->formats = {Format(kYuyv, {{2, 1}})};
    untouched.camera->controls = rig.camera->controls;
    untouched.source->SetCameraControls(SCameraControls());
    ASSERT_TRUE(untouched.source->Open());
    untouched.source->SetCameraControls(SCameraControls());
    EXPECT_TRUE(untouched.camera->startControls.empty());
    EXPECT_TRUE(untouched.camera->setControls.empty());
}

TEST(LibcameraSource, EachFailureIsOneNamedLine) {
    const struct {
        const char* what;
        std::string id;
        std::function<void(CFakeLcCamera&)> setUp;
        DevError error;
        std::string line;
    } cases[] = {
        {"no camera by that id", "cam9", [](CFakeLcCamera&) {}, DevError::NoCamera,
         "Camera: no libcamera camera cam9 was found (pictova --list-devices names them)"},
        {"held by another program", "", [](CFakeLcCamera& c) { c.acquireError = EBUSY; },
         DevError::CameraBusy,
         "Camera: libcamera camera cam0 is busy (another program is using it)"},
        {"not allowed", "cam0", [](CFakeLcCamera& c) { c.acquireError = EACCES; },
         DevError::NoCamera, "Camera: libcamera camera cam0 cannot be opened (Permission denied)"},
        {"no format pictova reads", "",
         [](CFakeLcCamera& c) {
             c.formats = {Format(kBayer, {{640, 480}}), Format(kBayer, {{640, 480}})};
             c.formats[1].name = "SRGGB10_CSI2P";
         },
         DevError::UnsupportedFormat,
         "Camera: libcamera camera cam0 offers no picture format pictova reads (pRAA, "
         "SRGGB10_CSI2P)"},
        {"configures another format", "", [](CFakeLcCamera& c) { c.configuredFourcc = kBayer; },
         DevError::UnsupportedFormat,
         "Camera: libcamera camera cam0 offered YUYV but configured pRAA 640x480, stride 640"},
    };
    for (const auto& c : cases) {
        SRig rig(c.id);
        rig.camera->formats = {Format(kYuyv, {{640, 480}})};
        c.setUp(*rig.camera);
        EXPECT_FALSE(rig.source->Open()) << c.what;
        EXPECT_EQ(c.error, rig.status.LastError()) << c.what;
        EXPECT_EQ(std::vector<std::string>{c.line}, rig.lines) << c.what;
        EXPECT_EQ(0, rig.camera->acquired) << c.what << ": released again";
        EXPECT_FALSE(rig.camera->streaming) << c.what;
    }

    SRig none;
    none.manager->cameras.clear();
    EXPECT_FALSE(none.source->Open());
    EXPECT_EQ(std::vector<std::string>{"Camera: no libcamera camera was found"}, none.lines);
}

TEST(LibcameraSource, ABadFrameFailsTheGrabWithItsLine) {
    const struct {
        const char* what;
        std::deque<std::vector<uint8_t>> frames;
        bool error;
        std::string line;
    } cases[] = {
        {"no frame in time", {}, false, "Camera: libcamera camera cam0 sent no frame within 3 s"},
        {"half the image",
         {{81, 90, 81, 240}},
         false,
         "Camera: libcamera camera cam0 sent a frame shorter than its image (4 of 8 bytes)"},
        {"marked bad",
         {std::vector<uint8_t>(8, 128)},
         true,
         "Camera: libcamera camera cam0 sent a damaged frame"},
    };
    for (const auto& c : cases) {
        SRig rig;
        rig.camera->formats = {Format(kYuyv, {{2, 2}})};
        ASSERT_TRUE(rig.source->Open());
        rig.camera->frames = c.frames;
        rig.camera->frameError = c.error;
        SFrame frame;
        EXPECT_FALSE(rig.source->Grab(frame)) << c.what;
        EXPECT_EQ(DevError::GrabFailed, rig.status.LastError()) << c.what;
        EXPECT_EQ(std::vector<std::string>{c.line}, rig.lines) << c.what;
    }
}

TEST(LibcameraSource, AGoneCameraIsReleasedAndOpenedAgainAtTheNextGrab) {
    SRig rig;
    rig.camera->formats = {Format(kYuyv, {{2, 2}})};
    ASSERT_TRUE(rig.source->Open());
    rig.camera->gone = true;
    SFrame frame;
    EXPECT_FALSE(rig.source->Grab(frame));
    EXPECT_EQ(0, rig.camera->acquired);
    EXPECT_FALSE(rig.camera->streaming);
    EXPECT_EQ(DevError::CameraGone, rig.status.LastError());
    EXPECT_EQ(std::vector<std::string>{"Camera: libcamera camera cam0 is gone"}, rig.lines);

    rig.camera->gone = false;
    rig.camera->frames = {std::vector<uint8_t>(8, 128)};
    EXPECT_TRUE(rig.source->Grab(frame));
    EXPECT_EQ(1, rig.camera->acquired);
}

TEST(LibcameraModule, SourcesShareOneManagerWhileAnyHoldsIt) {
    auto manager = std::make_shared<CFakeLcManager>();
    for (const char* id : {"cam0", "cam1"}) {
        manager->cameras.push_back(std::make_shared<CFakeLcCamera>(id));
        manager->cameras.back()->formats = {Format(kYuyv, {{2, 1}})};
    }
    int started = 0;
    std::weak_ptr<CFakeLcManager> handedOut;
    CLibcameraModule module([&](std::string&) -> std::shared_ptr<ILcCameraManager> {
        ++started;
        // Each start is a manager of its own, over the same cameras.
        auto fresh = std::make_shared<CFakeLcManager>(*manager);
        handedOut = fresh;
        return fresh;
    });
    CDeviceStatus status;
    SModuleSourceArgs args;
    args.pStatus = &status;
    args.nSkipFrames = 0;
    args.strArgument = "cam0";
    auto first = module.MakeSource(args);
    args.strArgument = "cam1";
    auto second = module.MakeSource(args);
    ASSERT_TRUE(first->Open());
    ASSERT_TRUE(second->Open());
    EXPECT_EQ(1, started);
    first->Close();
    second->Close();
    EXPECT_TRUE(handedOut.expired()); // libcamera stops when no one uses it
    ASSERT_TRUE(first->Open());
    EXPECT_EQ(2, started);
}

TEST(LibcameraModule, AManagerThatCannotStartIsOneLine) {
    CLibcameraModule module([](std::string& error) -> std::shared_ptr<ILcCameraManager> {
        error = "No such file or directory";
        return nullptr;
    });
    CDeviceStatus status;
    std::vector<std::string> lines;
    status.SetCallback([&](const std::string& line) { lines.push_back(line); });
    SModuleSourceArgs args;
    args.pStatus = &status;
    auto source = module.MakeSource(args);
    EXPECT_FALSE(source->Open());
    EXPECT_EQ(std::vector<std::string>{"Camera: libcamera cannot start (No such file or "
                                       "directory)"},
              lines);
}

TEST(LibcameraModule, ListsEachCameraWithItsFormatsAndControls) {
    auto manager = std::make_shared<CFakeLcManager>();
    auto camera = std::make_shared<CFakeLcCamera>("/base/soc/i2c0mux/i2c@1/imx219@10");
    camera->formats = {Format(kMjpg, {{640, 480}, {1280, 720}}), Format(kBayer, {})};
    camera->formats[1].name = "SRGGB10_CSI2P";
    camera->formats[1].minWidth = 64;
    camera->formats[1].minHeight = 64;
    camera->formats[1].maxWidth = 3280;
    camera->formats[1].maxHeight = 2464;
    camera->controls = {FloatControl("AnalogueGain", 1, 10.6, 1)};
    manager->cameras.push_back(camera);
    CLibcameraModule module(
        [&](std::string&) -> std::shared_ptr<ILcCameraManager> { return manager; });

    const std::vector<SCameraInfo> cameras = module.ListCameras();
    ASSERT_EQ(1u, cameras.size());
    const SCameraInfo& info = cameras[0];
    EXPECT_EQ("libcamera", info.kind);
    EXPECT_EQ("libcamera:/base/soc/i2c0mux/i2c@1/imx219@10", info.spec);
    EXPECT_EQ("imx219", info.name);
    ASSERT_EQ(2u, info.formats.size());
    EXPECT_EQ("MJPG", info.formats[0].fourcc);
    EXPECT_TRUE(info.formats[0].readable);
    EXPECT_TRUE(info.formats[0].compressed);
    ASSERT_EQ(2u, info.formats[0].sizes.size());
    EXPECT_EQ(1280, info.formats[0].sizes[1].width);
    EXPECT_EQ("pRAA", info.formats[1].fourcc);
    EXPECT_EQ("SRGGB10_CSI2P", info.formats[1].description);
    EXPECT_FALSE(info.formats[1].readable);
    ASSERT_TRUE(info.formats[1].range.has_value());
    EXPECT_EQ(3280, info.formats[1].range->maxWidth);
    ASSERT_EQ(1u, info.controls.size());
    EXPECT_EQ("AnalogueGain", info.controls[0].name);
    EXPECT_EQ(11, info.controls[0].maximum);
}

} // namespace
