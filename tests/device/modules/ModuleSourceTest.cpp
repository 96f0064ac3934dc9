// SPDX-License-Identifier: GPL-3.0-or-later
// The layer's module-backed kinds, against a fake module built as
// pictova-libcamera.
#include "DeviceLayer.h"
#include "DeviceTestSupport.h"
#include "ModuleDirScope.h"
#include "ModuleTestLayer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using Kind = CDeviceLayer::Kind;

TEST(ModuleSource, ParsesTheModuleKinds) {
    const struct {
        const char* spec;
        const char* argument;
    } cases[] = {
        {"libcamera:", ""},
        {" LIBCAMERA: ", ""},
        {"libcamera:/base/soc/i2c0mux/i2c@1/imx219@10", "/base/soc/i2c0mux/i2c@1/imx219@10"},
        {"libcamera:\\_SB_.PCI0.XHC_.RHUB.HS05-5:1.0-0c45:6366",
         "\\_SB_.PCI0.XHC_.RHUB.HS05-5:1.0-0c45:6366"},
    };
    for (const auto& c : cases) {
        Kind kind = Kind::Test;
        std::string argument = "left over";
        EXPECT_TRUE(CDeviceLayer::ParseSpec(c.spec, kind, argument)) << c.spec;
        EXPECT_EQ(Kind::Module, kind) << c.spec;
        EXPECT_EQ(c.argument, argument) << c.spec;
        ASSERT_NE(nullptr, CDeviceLayer::FindModuleKind(c.spec)) << c.spec;
        EXPECT_STREQ("pictova-libcamera", CDeviceLayer::FindModuleKind(c.spec)->pszModule);
    }
}

TEST(ModuleSource, AMissingModuleIsOneStatusLine) {
    CScratchDir empty;
    CModuleDirScope scope(empty.Root());
    const struct {
        const char* spec;
        const char* line; // before the module's path
    } cases[] = {
        {"libcamera:one", "Camera: libcamera cameras need the pictova-libcamera module"},
        {"rtsp+udp://cam.local/live", "Camera: RTSP cameras need the pictova-ffmpeg module"},
    };
    for (const auto& c : cases) {
        SModuleTestLayer layer;
        ASSERT_EQ(1, layer.device.SelectSource(c.spec, 2));
        EXPECT_EQ(0, layer.device.Open(0, nullptr));
        EXPECT_EQ(DevError::ModuleMissing, layer.device.LastError()) << c.spec;
        const std::string module = CDeviceLayer::FindModuleKind(c.spec)->pszModule;
        EXPECT_EQ(std::vector<std::string>{std::string(c.line) + " (not installed: no " +
                                           empty.Root() + "/" + module + ".so)"},
                  layer.lines);
    }
}

TEST(ModuleSource, AModuleOfAnotherVersionIsOneStatusLine) {
    CModuleDirScope scope(FAKE_OLD_MODULE_DIR);
    SModuleTestLayer layer;
    ASSERT_EQ(1, layer.device.SelectSource("libcamera:", 2));
    EXPECT_EQ(0, layer.device.Open(0, nullptr));
    ASSERT_EQ(1u, layer.lines.size());
    EXPECT_EQ("Camera: libcamera cameras need the pictova-libcamera module (" FAKE_OLD_MODULE_DIR
              "/pictova-libcamera.so is module version 999, this program needs version " +
                  std::to_string(kCaptureModuleVersion) + ")",
              layer.lines[0]);
}

TEST(ModuleSource, TheModuleMakesTheNamedCameraAndItsFramesAreGrabbed) {
    CModuleDirScope scope(FAKE_MODULE_DIR);
    CScratchDir dir;
    SModuleTestLayer layer;
    ASSERT_EQ(1, layer.device.SelectSource("libcamera:two", 5));
    ASSERT_EQ(1, layer.device.Open(0, nullptr)) << testing::PrintToString(layer.lines);
    EXPECT_STREQ("Fake camera two (skip 5)", layer.device.InterfaceText());
    ASSERT_EQ(1, layer.device.SetGrabFile(dir / "grab.bmp"));
    ASSERT_EQ(1, layer.device.Grab());
    const SBmpHeader bmp = ReadBmpHeader(ReadBytes(dir / "grab.bmp"));
    EXPECT_TRUE(bmp.valid);
    EXPECT_EQ(4, bmp.width);
    int32_t width = 0, height = 0;
    const uint8_t* rgb = nullptr;
    ASSERT_EQ(1, layer.device.GetLastFrame(&width, &height, &rgb));
    EXPECT_EQ(0x22, rgb[0]);

    // A camera the module does not have is the module's own line.
    ASSERT_EQ(1, layer.device.SelectSource("libcamera:three", 2));
    EXPECT_EQ(0, layer.device.Open(0, nullptr));
    EXPECT_EQ(std::vector<std::string>{"Camera: no fake camera three"}, layer.lines);
}

TEST(ModuleSource, AutoTriesTheModuleAfterTheV4L2Cameras) {
    {
        CModuleDirScope scope(FAKE_MODULE_DIR);
        SModuleTestLayer layer;
        ASSERT_EQ(1, layer.device.SelectSource("auto", 2));
        ASSERT_EQ(1, layer.device.Open(0, nullptr));
        EXPECT_STREQ("Fake camera one (skip 2)", layer.device.InterfaceText());
        EXPECT_TRUE(layer.lines.empty());
    }
    {
        // No module installed: `auto` is as it was, with no word of modules.
        CScratchDir empty;
        CModuleDirScope scope(empty.Root());
        SModuleTestLayer layer;
        ASSERT_EQ(1, layer.device.SelectSource("auto", 2));
        EXPECT_EQ(0, layer.device.Open(0, nullptr));
        EXPECT_EQ(std::vector<std::string>{"Camera: no camera was found (Device is auto; test "
                                           "draws a test card)"},
                  layer.lines);
    }
}

} // namespace
