// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraUrl.h"
#include "DeviceLayer.h"
#include "DeviceTestSupport.h"
#include "FakeV4L2.h"

#include <gtest/gtest.h>

namespace {

using Kind = CDeviceLayer::Kind;

TEST(SourceSelection, ParsesTheDeviceSetting) {
    const struct {
        const char* spec;
        Kind kind;
        const char* argument;
    } cases[] = {
        {"auto", Kind::Auto, ""},
        {"", Kind::Auto, ""},
        {"  AUTO ", Kind::Auto, ""},
        {"test", Kind::Test, ""},
        {"Test", Kind::Test, ""},
        {"file:/srv/cam/offline.png", Kind::File, "/srv/cam/offline.png"},
        {"file:pictures/my still.jpg", Kind::File, "pictures/my still.jpg"},
        {"v4l2:/dev/video2", Kind::V4L2, "/dev/video2"},
        {"V4L2:/dev/v4l/by-id/usb-Cam_0001-video-index0", Kind::V4L2,
         "/dev/v4l/by-id/usb-Cam_0001-video-index0"},
        {"v4l2:/dev/v4l/by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0", Kind::V4L2,
         "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:2:1.0-video-index0"},
        {"http://cam.lan/snapshot.jpg", Kind::Network, "http://cam.lan/snapshot.jpg"},
        {" HTTPS://cam.lan:8443/cgi-bin/snap?ch=1 ", Kind::Network,
         "HTTPS://cam.lan:8443/cgi-bin/snap?ch=1"},
        {"mjpeg+http://admin:pw@10.0.0.7/video.mjpg", Kind::Network,
         "mjpeg+http://admin:pw@10.0.0.7/video.mjpg"},
        {"MJPEG+https://[::1]:8080/", Kind::Network, "MJPEG+https://[::1]:8080/"},
    };
    for (const auto& c : cases) {
        Kind kind = Kind::Test;
        std::string argument = "left over";
        EXPECT_TRUE(CDeviceLayer::ParseSpec(c.spec, kind, argument)) << c.spec;
        EXPECT_EQ(c.kind, kind) << c.spec;
        EXPECT_EQ(c.argument, argument) << c.spec;
    }
}

TEST(SourceSelection, RejectsAnythingElse) {
    for (const char* spec :
         {"camera", "file:", "file:  ", "v4l2:", "usb:/dev/video0", "/dev/video0", "testcard",
          "auto:1", "http://", "http:///x.jpg", "http://user:pw@/x.jpg", "http://:80/x.jpg",
          "http://cam.lan/my snap.jpg", "mjpeg+ftp://cam.lan/x", "mjpeg:http://cam.lan/x",
          "ftp://cam.lan/x.jpg", "rtsp+http://cam.lan/"}) {
        Kind kind;
        std::string argument;
        EXPECT_FALSE(CDeviceLayer::ParseSpec(spec, kind, argument)) << spec;
    }
}

TEST(SourceSelection, ANetworkCameraIsShownWithoutItsLoginOrQuery) {
    const struct {
        const char* spec;
        bool stream;
        bool login;
        const char* fetched;
        const char* shown;
    } cases[] = {
        {"http://cam.lan/snap.jpg", false, false, "http://cam.lan/snap.jpg",
         "http://cam.lan/snap.jpg"},
        {"mjpeg+http://admin:s3cret@cam.lan:8080/video.mjpg", true, true,
         "http://admin:s3cret@cam.lan:8080/video.mjpg", "mjpeg+http://cam.lan:8080/video.mjpg"},
        {"https://cam.lan/cgi-bin/api.cgi?cmd=Snap&user=admin&password=s3cret#x", false, false,
         "https://cam.lan/cgi-bin/api.cgi?cmd=Snap&user=admin&password=s3cret#x",
         "https://cam.lan/cgi-bin/api.cgi?..."},
        {"http://a@b:c@cam.lan", false, true, "http://a@b:c@cam.lan", "http://cam.lan"},
        {"mjpeg+https://user@cam.lan?pwd=x", true, true, "https://user@cam.lan?pwd=x",
         "mjpeg+https://cam.lan?..."},
    };
    for (const auto& c : cases) {
        CCameraUrl url;
        ASSERT_TRUE(CCameraUrl::Parse(c.spec, url)) << c.spec;
        EXPECT_EQ(c.stream, url.IsStream()) << c.spec;
        EXPECT_EQ(c.login, url.HasLogin()) << c.spec;
        EXPECT_EQ(c.fetched, url.FetchUrl()) << c.spec;
        EXPECT_EQ(c.shown, url.Shown()) << c.spec;
    }

    // The description, too: the diagnostics report carries it.
    CFakeV4L2 api;
    CFakeClock clock;
    CDeviceLayer device(api, clock);
    ASSERT_EQ(1, device.SelectSource("mjpeg+http://admin:s3cret@cam.invalid/v?pwd=s3cret", 0));
    ASSERT_EQ(1, device.Open(0, nullptr));
    EXPECT_STREQ("Network camera mjpeg+http://cam.invalid/v?...", device.InterfaceText());
    EXPECT_EQ(1, device.CanWriteFormat("jpg"));
}

TEST(SourceSelection, ABadSettingIsReportedAndKeepsTheCurrentSource) {
    CFakeV4L2 api;
    CFakeClock clock;
    CDeviceLayer device(api, clock);
    std::vector<std::string> lines;
    device.SetStatusCallback([&](const std::string& line) { lines.push_back(line); });

    ASSERT_EQ(1, device.SelectSource("test", 2));
    EXPECT_EQ(0, device.SelectSource("webcam0", 2));
    EXPECT_EQ(DevError::BadSource, device.LastError());
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("Camera: the Device setting \"webcam0\" is none of auto, test, file:PATH, "
              "v4l2:/dev/videoN, libcamera:ID, http://URL, mjpeg+http://URL, rtsp://URL",
              lines[0]);

    EXPECT_EQ(1, device.Open(0, nullptr));
    EXPECT_STREQ("Test card (no camera)", device.InterfaceText());

    // A mistyped address shows no login or query that may hold a password.
    EXPECT_EQ(0, device.SelectSource("htp://admin:s3cret@cam.lan/snap.jpg?pwd=s3cret", 2));
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(lines[1].rfind("Camera: the Device setting \"htp://cam.lan/snap.jpg?...\" is none of ",
                             0),
              0u)
        << lines[1];
}

TEST(SourceSelection, ShownTextLeavesOutLoginsAndQueries) {
    const struct {
        const char* pText;
        const char* pShown;
    } cases[] = {
        {"webcam0", "webcam0"},
        {"file:/srv/a.png", "file:/srv/a.png"},
        {"htp://u:p@cam/x?p=1", "htp://cam/x?..."},
        {"rtsp://u@p@cam:554/live", "rtsp://cam:554/live"},
        {"http://cam.lan?token=1", "http://cam.lan?..."},
        {"http://u:p@cam.lan", "http://cam.lan"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CCameraUrl::ShownText(c.pText), c.pShown) << c.pText;
}

TEST(SourceSelection, AutoTakesTheFirstCameraThatOpensElseNone) {
    CFakeV4L2 api;
    CFakeClock clock;
    CDeviceLayer device(api, clock);
    std::vector<std::string> lines;
    device.SetStatusCallback([&](const std::string& line) { lines.push_back(line); });
    // Selecting auto succeeds with no camera present; the failure shows only in Open.
    ASSERT_EQ(1, device.SelectSource("auto", 0));

    // No camera at all: no source, and no test card in its place.
    EXPECT_EQ(0, device.Open(0, nullptr));
    EXPECT_EQ(DevError::NoCamera, device.LastError());
    EXPECT_EQ(std::vector<std::string>{"Camera: no camera was found (Device is auto; test draws a "
                                       "test card)"},
              lines);
    EXPECT_EQ(0, device.Grab());

    // A metadata node first (no capture), then a camera.
    api.cameras["/dev/video0"].caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    // Indexing the map is enough to plug in a default camera that can capture and stream. The fake
    // lists paths in sorted order, so video0 comes before it.
    api.cameras["/dev/video1"];
    // Drops the earlier no-camera line, so the check below sees only this Open, which must skip
    // the metadata node silently.
    lines.clear();
    EXPECT_EQ(1, device.Open(0, nullptr));
    EXPECT_STREQ("V4L2 camera Fake Camera (/dev/video1)", device.InterfaceText());
    // The message is built only when the check fails, and then lines has an entry for front() to
    // return.
    EXPECT_TRUE(lines.empty()) << lines.front();
    EXPECT_EQ(0, api.cameras["/dev/video0"].openFds) << "a probed node is closed again";
    CScratchDir dir;
    device.SetGrabFile((dir / "Pictova.BMP").c_str());
    EXPECT_EQ(1, device.Grab());
}

TEST(SourceSelection, AutoWithoutAnOpenCameraSaysWhyAndOpensNothing) {
    struct Case {
        const char* name;
        bool busy, denied;
        DevError error;
        std::string line;
    } cases[] = {
        {"busy", true, false, DevError::CameraBusy,
         "Camera: /dev/video0 is busy (another program is using it)"},
        {"denied", false, true, DevError::NoCamera,
         "Camera: opening /dev/video0 failed (Permission denied; the user must be in the video "
         "group)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CFakeV4L2 api;
        CFakeClock clock;
        CDeviceLayer device(api, clock);
        std::vector<std::string> lines;
        device.SetStatusCallback([&](const std::string& line) { lines.push_back(line); });
        api.cameras["/dev/video0"].busy = c.busy;
        api.cameras["/dev/video0"].denied = c.denied;
        ASSERT_EQ(1, device.SelectSource("auto", 0));
        EXPECT_EQ(0, device.Open(0, nullptr));
        EXPECT_EQ(c.error, device.LastError());
        EXPECT_EQ(std::vector<std::string>{c.line}, lines);
    }
}

} // namespace

namespace {

// The process-wide layer behind the Dev* operations, with the real seam.
TEST(DevOperations, DriveTheProcessWideLayer) {
    CScratchDir dir;
    std::vector<std::string> lines;
    DevSetStatusCallback([&](const std::string& line) { lines.push_back(line); });

    // A missing device node does not fail the selection; Open is what reports it.
    ASSERT_EQ(1, DevSelectSource("v4l2:/nonexistent/video9", 2));
    EXPECT_EQ(0, DevOpen(0, nullptr));
    EXPECT_EQ(DevError::NoCamera, DevGetLastError());
    EXPECT_EQ(std::vector<std::string>{"Camera: no camera at /nonexistent/video9 (No such file "
                                       "or directory)"},
              lines);
    EXPECT_EQ(0, DevBeginConfig());
    EXPECT_EQ(0, DevGrab());

    ASSERT_EQ(1, DevSelectSource("test", 2));
    ASSERT_EQ(1, DevOpen(0, nullptr));
    EXPECT_EQ(1, DevBeginConfig());
    EXPECT_EQ(1, DevAllowsWorkerThread());
    EXPECT_EQ(0, DevHasOwnDialogs());
    EXPECT_EQ(0, DevCanWriteFormat("jpg"));
    // The size set here must show up both in the frame in memory and in the BMP on disk.
    DevSetGrabSize(160, 120);
    DevSetGrabFile((dir / "Pictova.BMP").c_str());
    ASSERT_EQ(1, DevGrab());
    int32_t w = 0, h = 0;
    const uint8_t* rgb = nullptr;
    ASSERT_EQ(1, DevGetLastFrame(&w, &h, &rgb));
    EXPECT_EQ(std::make_pair(160, 120), std::make_pair(w, h));
    EXPECT_EQ(160, ReadBmpHeader(ReadBytes(dir / "Pictova.BMP")).width);

    DevClose();
    // After a close there is no last frame to fetch, so the rgb pointer from above must not be
    // read any more.
    EXPECT_EQ(0, DevGetLastFrame(&w, &h, &rgb));
    // The layer outlives this test while the callback refers to the local lines, so it is removed
    // before the test returns.
    DevSetStatusCallback(nullptr);
}

} // namespace
