// SPDX-License-Identifier: GPL-3.0-or-later
// Device=rtsp://... through the layer and the pictova-ffmpeg module as the
// build made it.
#include "DeviceLayer.h"
#include "DeviceTestSupport.h"
#include "Loopback.h"
#include "ModuleDirScope.h"
#include "ModuleTestLayer.h"
#include "RtspTestServer.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(RtspModule, AnH264CameraWritesBmpGrabsAtTheStreamsOwnSize) {
    CModuleDirScope scope(PICTOVA_MODULE_BUILD_DIR);
    CRtspTestServer server(SRtspServerOptions{});
    ASSERT_GT(server.Port(), 0);
    CScratchDir dir;
    SModuleTestLayer layer;
    ASSERT_EQ(1, layer.device.SelectSource(server.Url(), 2));
    ASSERT_EQ(1, layer.device.Open(0, nullptr)) << testing::PrintToString(layer.lines);
    EXPECT_EQ("RTSP camera " + server.Url(), layer.device.GetInterfaceText());
    EXPECT_EQ(0, layer.device.CanWriteFormat("jpg"));
    // The stream decides the size: a capture size changes nothing.
    ASSERT_EQ(1, layer.device.SetGrabSize(640, 480));
    ASSERT_EQ(1, layer.device.SetGrabFile(dir / "grab.bmp"));
    ASSERT_EQ(1, layer.device.Grab()) << testing::PrintToString(layer.lines);
    const SBmpHeader bmp = ReadBmpHeader(ReadBytes(dir / "grab.bmp"));
    EXPECT_TRUE(bmp.valid);
    EXPECT_EQ(320, bmp.width);
    EXPECT_EQ(240, bmp.height);
    int32_t width = 0, height = 0;
    EXPECT_EQ(1, layer.device.GetCurrentSize(&width, &height));
    EXPECT_EQ(std::make_pair(320, 240), std::make_pair(width, height));
    EXPECT_EQ(0, layer.device.SupportsCustomSize());
    ASSERT_EQ(1, layer.device.GetSizeCount());
    ASSERT_EQ(1, layer.device.GetSize(0, &width, &height));
    EXPECT_EQ(std::make_pair(320, 240), std::make_pair(width, height));
    EXPECT_TRUE(layer.lines.empty()) << testing::PrintToString(layer.lines);
}

TEST(RtspModule, AnMjpegCamerasFramesAreTheGrabFile) {
    CModuleDirScope scope(PICTOVA_MODULE_BUILD_DIR);
    SRtspServerOptions options;
    options.codec = "mjpeg";
    CRtspTestServer server(options);
    ASSERT_GT(server.Port(), 0);
    CScratchDir dir;
    SModuleTestLayer layer;
    ASSERT_EQ(1, layer.device.SelectSource(server.Url("rtsp+udp"), 2));
    ASSERT_EQ(1, layer.device.Open(0, nullptr)) << testing::PrintToString(layer.lines);
    EXPECT_EQ(1, layer.device.CanWriteFormat("jpg"));
    ASSERT_EQ(1, layer.device.SetGrabFile(dir / "grab.jpg"));
    ASSERT_EQ(1, layer.device.Grab()) << testing::PrintToString(layer.lines);
    const std::vector<uint8_t> jpeg = ReadBytes(dir / "grab.jpg");
    ASSERT_GT(jpeg.size(), 4u);
    EXPECT_EQ(0xFF, jpeg[0]);
    EXPECT_EQ(0xD8, jpeg[1]);
}

TEST(RtspModule, AFailureIsOneLineWithoutTheLogin) {
    CModuleDirScope scope(PICTOVA_MODULE_BUILD_DIR);
    const CReservedPort nobody;
    const std::string hostAndPath = "127.0.0.1:" + std::to_string(nobody.Port()) + "/cam";
    SModuleTestLayer layer;
    ASSERT_EQ(1, layer.device.SelectSource("rtsp://admin:secret@" + hostAndPath, 2));
    // Open and the failing grabs after it, as a cycle meets them: the
    // camera stays the source, to be tried again, and the line comes once.
    EXPECT_EQ(1, layer.device.Open(0, nullptr));
    EXPECT_EQ(0, layer.device.Grab());
    EXPECT_EQ(0, layer.device.Grab());
    EXPECT_EQ(DevError::NoCamera, layer.device.LastError());
    EXPECT_EQ(std::vector<std::string>{"Camera: cannot connect to rtsp://" + hostAndPath +
                                       " (Connection refused)"},
              layer.lines);
    EXPECT_EQ(layer.device.GetInterfaceText().find("secret"), std::string::npos);
}

TEST(RtspModule, TheLoginComesFromTheSettings) {
    CModuleDirScope scope(PICTOVA_MODULE_BUILD_DIR);
    SRtspServerOptions options;
    options.user = "cam";
    options.password = "pa:ss@1";
    CRtspTestServer server(options);
    ASSERT_GT(server.Port(), 0);
    SModuleTestLayer layer;
    layer.device.SetNetworkCamera({"cam", "wrong", 60});
    ASSERT_EQ(1, layer.device.SelectSource(server.Url(), 2));
    EXPECT_EQ(1, layer.device.Open(0, nullptr));
    EXPECT_EQ(
        std::vector<std::string>{"Camera: " + server.Url() + " refused the user name and password"},
        layer.lines);
    layer.device.SetNetworkCamera({"cam", "pa:ss@1", 60});
    ASSERT_EQ(1, layer.device.SelectSource(server.Url(), 2));
    ASSERT_EQ(1, layer.device.Open(0, nullptr)) << testing::PrintToString(layer.lines);
    CScratchDir dir;
    ASSERT_EQ(1, layer.device.SetGrabFile(dir / "grab.bmp"));
    EXPECT_EQ(1, layer.device.Grab()) << testing::PrintToString(layer.lines);
}

} // namespace
