// SPDX-License-Identifier: GPL-3.0-or-later
// The real pictova, finding its pictova-ffmpeg module beside itself as the
// build lays it out: `--snap` from an RTSP camera stores the camera's bars,
// and a camera that cannot be reached is one line without its login, with
// nothing of libav's on standard error.
#include "Loopback.h"
#include "RtspTestServer.h"
#include "Spawn.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <stb_image.h>

#include <cstdlib>
#include <fstream>

namespace {

class CRtspSnapTest : public ::testing::Test {
protected:
    void SetUp() override {
        // BMP output: the grab file byte for byte, so the pixels are the decoder's.
        std::ofstream(m_dir.Path("Pictova.CFG")) << "[General]\nFormat=0\n";
    }

    // The module comes from beside the program, not from a directory set for the tests.
    SProgramRun Snap(const std::string& device) const {
        return RunProgram({PICTOVA_EXE, "--home", m_dir.Root(), "--device", device, "--snap"},
                          EnvironmentWithout({"PICTOVA_MODULE_DIR="}));
    }

    CTempDir m_dir{"rtsp-snap"};
};

TEST_F(CRtspSnapTest, ASnapStoresTheCamerasBars) {
    SRtspServerOptions options;
    options.width = 640;
    options.height = 480;
    CRtspTestServer server(options);
    ASSERT_GT(server.Port(), 0);
    const SProgramRun run = Snap(server.Url());
    ASSERT_EQ(0, run.status) << run.out << run.err;
    EXPECT_EQ("", run.err);
    int w = 0, h = 0, n = 0;
    stbi_uc* rgb = stbi_load(m_dir.Path("Images/capture.jpg").c_str(), &w, &h, &n, 3);
    ASSERT_NE(nullptr, rgb) << run.out;
    EXPECT_EQ(640, w);
    EXPECT_EQ(480, h);
    for (int bar = 0; bar < 7; ++bar) {
        const stbi_uc* px = rgb + (static_cast<size_t>(h / 3) * w + (2 * bar + 1) * w / 14) * 3;
        EXPECT_NEAR(kBars[bar].r * 255, px[0], 10) << kBars[bar].name;
        EXPECT_NEAR(kBars[bar].g * 255, px[1], 10) << kBars[bar].name;
        EXPECT_NEAR(kBars[bar].b * 255, px[2], 10) << kBars[bar].name;
    }
    stbi_image_free(rgb);
}

TEST_F(CRtspSnapTest, ACameraNobodyServesIsOneLineWithoutTheLogin) {
    const CReservedPort nobody;
    const std::string hostAndPath = "127.0.0.1:" + std::to_string(nobody.Port()) + "/cam";
    const SProgramRun run = Snap("rtsp://admin:secret@" + hostAndPath);
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.out.find("Camera: cannot connect to rtsp://" + hostAndPath +
                                              " (Connection refused)\n"))
        << run.out;
    EXPECT_EQ(std::string::npos, run.out.find("secret")) << run.out;
    EXPECT_EQ("", run.err);
}

} // namespace
