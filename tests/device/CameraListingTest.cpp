// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraListing.h"
#include "FakeV4L2.h"

#include <gtest/gtest.h>

namespace {

// Fills the fake driver with cameras, lists them and checks the result twice: as the structures
// ListV4L2Cameras returns and as the text FormatCameraListing makes of them. The fake keeps its
// cameras in a map by path, so /dev/video0 comes first. One test covers a camera with separate
// sizes beside nodes that do not capture or cannot be opened, the other a camera that offers a
// range of sizes. The expected text contains strings the fake makes up, such as "platform:fake"
// and "Format 0", so changing them there breaks the checks here.
TEST(CameraListing, ListsEachCaptureNodeWithFormatsSizesRatesAndControls) {
    CFakeV4L2 api;
    SFakeCamera& cam = api.cameras["/dev/video0"];
    cam.card = "USB Camera";
    // One format of each kind the listing tells apart: compressed, raw and readable, raw and not
    // readable. Their order gives the numbers in "Format 0" to "Format 2".
    cam.formats = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_SBGGR8};
    cam.sizes = {{640, 480}, {1280, 720}};
    // Set in rising order while 30, 15 is expected below, so the driver's order is not simply
    // passed on.
    cam.fps = {15, 30};
    cam.stableNames = {"/dev/v4l/by-id/usb-Cam-video-index0",
                       "/dev/v4l/by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0"};
    // The current value 12 differs from the default 0, so a listing that mixed up the two would
    // fail.
    cam.controls[V4L2_CID_BRIGHTNESS] = {-64, 64, 1, 0, 12, V4L2_CTRL_TYPE_INTEGER, "Brightness"};
    cam.controls[V4L2_CID_POWER_LINE_FREQUENCY] = {0,
                                                   2,
                                                   1,
                                                   1,
                                                   2,
                                                   V4L2_CTRL_TYPE_MENU,
                                                   "Power Line Frequency",
                                                   {{0, "Disabled"}, {1, "50 Hz"}, {2, "60 Hz"}}};
    // The empty menu is there only to reach the last argument, the flags.
    cam.controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {3,
                                                2047,
                                                1,
                                                250,
                                                250,
                                                V4L2_CTRL_TYPE_INTEGER,
                                                "Exposure Time, Absolute",
                                                {},
                                                V4L2_CTRL_FLAG_INACTIVE};
    // The metadata node of the same camera, and one this user may not open.
    api.cameras["/dev/video1"].caps = V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING;
    // Opening this node fails with EACCES, yet it must be listed with the reason. The metadata
    // node opens but does not capture and is left out, so three nodes give two entries.
    api.cameras["/dev/video2"].denied = true;

    const std::vector<SCameraInfo> list = ListV4L2Cameras(api);
    ASSERT_EQ(2u, list.size());
    const SCameraInfo& c = list[0];
    EXPECT_EQ("v4l2:/dev/v4l/by-id/usb-Cam-video-index0", c.spec);
    EXPECT_EQ("USB Camera", c.name);
    EXPECT_EQ(std::vector<std::string>{"/dev/v4l/by-id/usb-Cam-video-index0"}, c.byId);
    ASSERT_EQ(1u, c.byPath.size());
    ASSERT_EQ(3u, c.formats.size());
    EXPECT_EQ("MJPG", c.formats[0].fourcc);
    EXPECT_TRUE(c.formats[0].compressed);
    EXPECT_TRUE(c.formats[1].readable);
    // The name comes from the four characters of the format code, not from the constant: SBGGR8
    // reads BA81.
    EXPECT_EQ("BA81", c.formats[2].fourcc);
    EXPECT_FALSE(c.formats[2].readable) << "Bayer is not converted";
    ASSERT_EQ(2u, c.formats[1].sizes.size());
    EXPECT_EQ(1280, c.formats[1].sizes[1].width);
    EXPECT_EQ((std::vector<double>{30, 15}), c.formats[1].sizes[1].fps);
    // Controls arrive by rising id, because the fake steps through a map keyed by id: 0x00980900,
    // 0x00980918, 0x009a0902.
    ASSERT_EQ(3u, c.controls.size());
    EXPECT_EQ("Brightness", c.controls[0].name);
    EXPECT_EQ(12, c.controls[0].current.value_or(-1));
    EXPECT_EQ(SCameraControl::Type::Menu, c.controls[1].type);
    EXPECT_EQ(3u, c.controls[1].menu.size());
    EXPECT_TRUE(c.controls[2].inactive);
    EXPECT_EQ(0, api.cameras["/dev/video0"].openFds) << "listing leaves the camera closed";

    // This node has no stable names, so its spec falls back to the node path.
    EXPECT_EQ("v4l2:/dev/video2", list[1].spec);
    EXPECT_EQ("Permission denied", list[1].problem);

    const std::string text = FormatCameraListing(list);
    // Each piece is searched for by itself: the lines within a piece must follow one another
    // exactly, but the order of the pieces is not checked.
    for (const char* expected :
         {"USB Camera (fake, platform:fake)\n  Device: v4l2:/dev/v4l/by-id/usb-Cam-video-index0\n"
          "  node: /dev/video0\n  by-id: /dev/v4l/by-id/usb-Cam-video-index0\n"
          "  by-path: /dev/v4l/by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0\n",
          "    MJPG (Format 0), compressed\n      640x480: 30, 15 fps\n",
          "    BA81 (Format 2), not readable by pictova\n",
          "    Brightness (0x00980900) integer -64 to 64, default 0, current 12\n",
          "    Power Line Frequency (0x00980918) menu 0 to 2, default 1, current 2\n"
          "      0: Disabled\n      1: 50 Hz\n      2: 60 Hz\n",
          "    Exposure Time, Absolute (0x009a0902) integer 3 to 2047, default 250, current "
          "250, inactive\n",
          "\n/dev/video2\n  Device: v4l2:/dev/video2\n  node: /dev/video2\n"
          "  cannot be opened: Permission denied\n"})
        EXPECT_NE(std::string::npos, text.find(expected)) << expected << "\n---\n" << text;
}

TEST(CameraListing, ASizeRangeIsShownAsARange) {
    CFakeV4L2 api;
    SFakeCamera& cam = api.cameras["/dev/video0"];
    // The fake now answers a size query with one range, so the two pairs below are its limits and
    // not sizes on a list.
    cam.stepwise = true;
    cam.sizes = {{176, 144}, {1600, 1200}};
    const std::vector<SCameraInfo> list = ListV4L2Cameras(api);
    ASSERT_EQ(1u, list.size());
    ASSERT_TRUE(list[0].formats.at(0).range.has_value());
    EXPECT_EQ(1600, list[0].formats[0].range->maxWidth);
    EXPECT_NE(std::string::npos, FormatCameraListing(list).find(
                                     "      any size from 176x144 to 1600x1200, step 8x8\n"));
    // No cameras give an empty text, without a heading or a message.
    EXPECT_EQ("", FormatCameraListing({}));
}

} // namespace
