// SPDX-License-Identifier: GPL-3.0-or-later
// The real pictova against the stand-in camera (tests/fakecam), preloaded as
// a compatibility layer would be: the snap's picture holds the camera's bars
// in their true colours, whether the layer hooks only the libc functions or
// syscall() too; a busy camera is one line; a neutral profile sends the
// camera no control; the listing shows what the camera offers.
#include "FakeCamRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_BMP
#define STBI_ONLY_JPEG
#include <stb_image.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

class CCameraSnapTest : public ::testing::Test {
protected:
    void SetUp() override { Profile(""); }

    // The profile: BMP output (the grab file byte for byte), 640x480.
    void Profile(const std::string& image) {
        std::ofstream(m_dir.Path("Pictova.CFG"))
            << "[General]\nFormat=0\nImage Width=640\nImage Height=480\n[IMAGE]\n"
            << image;
    }

    // pictova with the stand-in preloaded and its FAKECAM_ settings.
    static SProgramRun Run(std::vector<std::string> args,
                           const std::vector<std::string>& settings) {
        args.insert(args.begin(), PICTOVA_EXE);
        return RunWithFakeCam(std::move(args), settings);
    }
    SProgramRun Snap(const std::vector<std::string>& settings) {
        return Run({"--home", m_dir.Root(), "--device", "v4l2:/dev/video0", "--snap"}, settings);
    }

    CTempDir m_dir{"camera-snap"};
};

TEST_F(CCameraSnapTest, TheSnapHoldsTheBarsInTrueColourThroughEitherHook) {
    // The 75 % bars: each channel 191 or 0 (white, yellow, cyan, green,
    // magenta, red, blue, black).
    const int kBars[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                             {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};
    const struct {
        const char *hook, *format, *colorspace, *quantization;
    } cases[] = {
        {"libc", "YUYV", "srgb", "default"},   {"syscall", "YUYV", "srgb", "default"},
        {"libc", "NV12", "rec709", "default"}, {"libc", "UYVY", "srgb", "full"},
        {"libc", "YU12", "jpeg", "default"},   {"libc", "RGB3", "srgb", "default"},
        {"libc", "MJPG", "srgb", "default"}, // the camera's JPEG is the grab file
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hook) + " " + c.format + " " + c.colorspace + " " +
                     c.quantization);
        const std::string picture = m_dir.Path("Images/capture.jpg"); // the BMP's fixed name
        std::remove(picture.c_str());
        const SProgramRun run =
            Snap({std::string("HOOK=") + c.hook, std::string("FORMATS=") + c.format,
                  std::string("COLORSPACE=") + c.colorspace,
                  std::string("QUANTIZATION=") + c.quantization});
        ASSERT_EQ(0, run.status) << run.out << run.err;
        EXPECT_EQ("", run.err) << "nothing on standard error";
        int w = 0, h = 0, n = 0;
        stbi_uc* rgb = stbi_load(picture.c_str(), &w, &h, &n, 3);
        ASSERT_NE(nullptr, rgb) << run.out;
        EXPECT_EQ(640, w);
        EXPECT_EQ(480, h);
        for (int bar = 0; bar < 8; ++bar) {
            const stbi_uc* px = rgb + (size_t(h / 4) * w + (bar * 2 + 1) * w / 16) * 3;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(kBars[bar][i], px[i], 2) << "bar " << bar << " channel " << i;
        }
        stbi_image_free(rgb);
    }
}

TEST_F(CCameraSnapTest, ABusyCameraIsOneLineNamingIt) {
    const SProgramRun run = Snap({"FAULT=busy"});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos,
              run.out.find("Camera: /dev/video0 is busy (another program is using it)\n"))
        << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("Snappy")) << run.out;
    EXPECT_EQ("", run.err);
}

TEST_F(CCameraSnapTest, ALyingDriverIsOneLineOrWorkedAround) {
    const struct {
        const char* fault;
        int status;
        const char* line; // "" for none
    } cases[] = {
        {"REFUSE_SIZE=640x480", 0,
         "Camera: /dev/video0 refused the size 640x480 it lists; it takes 1280x720\n"},
        {"FAULT=short-buffer", 1,
         "Camera: /dev/video0 gives buffers of 307200 bytes, too small for its 640x480 YUYV "
         "frames of 614400 bytes\n"},
        {"FAULT=zero-bpl", 0, ""},
        {"ERROR_FRAMES=2", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        const SProgramRun run = Snap({"FORMATS=YUYV", c.fault});
        EXPECT_EQ(c.status, run.status) << run.out;
        if (*c.line)
            EXPECT_NE(std::string::npos, run.out.find(c.line)) << run.out;
        else
            EXPECT_EQ(std::string::npos, run.out.find("Camera:")) << run.out;
        EXPECT_EQ("", run.err);
    }
}

TEST_F(CCameraSnapTest, OnlyTheControlsTheProfileSetsReachTheCamera) {
    const std::string log = m_dir.Path("controls.log");
    ASSERT_EQ(0, Snap({"CONTROL_LOG=" + log}).status);
    EXPECT_EQ("", CTempDir::ReadFile(log)) << "a neutral profile leaves the camera alone";

    Profile("Brightness=10\nGain=20\nPower Line Frequency=1\n");
    ASSERT_EQ(0, Snap({"CONTROL_LOG=" + log}).status);
    EXPECT_EQ("S_CTRL brightness 153 ok\nS_CTRL gain 20 ok\nS_CTRL power_line_frequency 1 ok\n",
              CTempDir::ReadFile(log));
}

TEST_F(CCameraSnapTest, TheListingNamesTheCameraItsStableNamesFormatsAndControls) {
    const SProgramRun run =
        Run({"--list-devices"}, {"FORMATS=MJPG,YUYV", "SIZES=640x480,1280x720"});
    ASSERT_EQ(0, run.status) << run.err;
    for (const char* expected :
         {"Fakecam Camera (fakecam, usb-0000:00:14.0-1)\n"
          "  Device: v4l2:/dev/v4l/by-id/usb-Fakecam_Camera_FC0001-video-index0\n",
          "  by-path: /dev/v4l/by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0\n", "    MJPG (",
          "    YUYV (", "      1280x720: 30, 15 fps\n",
          "    Brightness (0x00980900) integer 0 to 255, default 128, current 128\n"})
        EXPECT_NE(std::string::npos, run.out.find(expected)) << expected << "\n" << run.out;
}

} // namespace
