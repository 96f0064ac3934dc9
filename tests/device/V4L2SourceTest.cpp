// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraListing.h"
#include "DeviceLayer.h"
#include "DeviceTestSupport.h"
#include "FakeV4L2.h"
#include "FrameCodec.h"
#include "FrameConverter.h"
#include "YccBars.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

namespace {

// Key of the fake camera in m_api.cameras and also the path given to the layer. The same path is
// spelled out in several expected messages below, which have to change with it.
const char* const kCamera = "/dev/v4l/by-id/usb-Fake_Camera-video-index0";

// Runs CDeviceLayer against a fake V4L2 API. No camera exists and nothing is open at the start: a
// test shapes its camera through Camera(), then calls Open and works with the layer. What the
// layer did to the device is read back from the fake's counters, and its messages from m_lines.
class V4L2SourceTest : public ::testing::Test {
protected:
    // operator[] creates the entry on first use, so a bare Camera() call plugs in a camera with
    // default properties. For the same reason a test that wants no camera must not call this.
    SFakeCamera& Camera() { return m_api.cameras[kCamera]; }

    // Sets the callback before opening, so messages from the opening itself reach m_lines.
    // Selecting a source must succeed even for a missing device; the result of the opening is
    // returned for the test to judge.
    int32_t Open(int32_t skipFrames = 0) {
        EXPECT_EQ(1, m_device.SelectSource((std::string("v4l2:") + kCamera).c_str(), skipFrames));
        m_device.SetStatusCallback([this](const std::string& line) { m_lines.push_back(line); });
        m_device.SetGrabFile(m_grabFile.c_str());
        return m_device.Open(0, nullptr);
    }
    // The number of the frame in the last grab (the fake writes it first).
    int LastFrameNumber() {
        // The number is in the red byte of the first pixel. Without a last frame the answer is -1,
        // which no byte can be.
        int32_t w, h;
        const uint8_t* rgb = nullptr;
        return m_device.GetLastFrame(&w, &h, &rgb) ? rgb[0] : -1;
    }

    CScratchDir m_dir;
    // Initialised from m_dir, so it has to stay declared after it. Not constant, because the MJPEG
    // test switches it to a JPEG name.
    std::string m_grabFile = m_dir / "Pictova.BMP";
    CFakeV4L2 m_api;
    CFakeClock m_clock;
    CDeviceLayer m_device{m_api, m_clock};
    std::vector<std::string> m_lines;
};

TEST_F(V4L2SourceTest, NegotiatesTheNearestSizeTheCameraOffers) {
    Camera();
    ASSERT_EQ(1, Open());
    EXPECT_STREQ("V4L2 camera Fake Camera (/dev/v4l/by-id/usb-Fake_Camera-video-index0)",
                 m_device.InterfaceText());
    EXPECT_EQ(0, m_device.CanWriteFormat("jpg"));
    EXPECT_EQ(0, m_device.SupportsCustomSize());
    ASSERT_EQ(3, m_device.GetSizeCount());

    // The camera offers 320x240, 640x480 and 1280x720. 352x288 is 32 and 48 away from the smallest
    // but 288 and 192 from the next, so it goes down, while 600x400 goes up to 640x480. Requests
    // outside the range end at the nearest end.
    const struct {
        int32_t w, h, expectW, expectH;
    } cases[] = {
        {640, 480, 640, 480},    {600, 400, 640, 480}, {100, 80, 320, 240},
        {1920, 1080, 1280, 720}, {352, 288, 320, 240},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        m_device.SetGrabSize(c.w, c.h);
        int32_t w = 0, h = 0;
        // Reports the size that was settled on, not the one asked for, and does so before a frame
        // has been grabbed in it.
        m_device.GetCurrentSize(&w, &h);
        EXPECT_EQ(std::make_pair(c.expectW, c.expectH), std::make_pair(w, h));
        ASSERT_EQ(1, m_device.Grab());
        const SBmpHeader header = ReadBmpHeader(ReadBytes(m_grabFile));
        EXPECT_TRUE(header.valid);
        EXPECT_EQ(24, header.bitsPerPixel);
        EXPECT_EQ(std::make_pair(c.expectW, c.expectH),
                  std::make_pair(header.width, header.height));
        EXPECT_EQ(uint32_t(V4L2_PIX_FMT_RGB24), Camera().pixelFormat);
    }
    // Settling on a different size is normal working and must not produce a status line.
    EXPECT_TRUE(m_lines.empty());
    EXPECT_EQ(1, Camera().opens) << "a size change restarts the stream, not the camera";
}

TEST_F(V4L2SourceTest, ACameraWithASizeRangeTakesAnySizeInIt) {
    Camera().stepwise = true;
    // For a stepwise camera the two entries are the limits of the range, not two sizes to choose
    // from.
    Camera().sizes = {{176, 144}, {1600, 1200}};
    ASSERT_EQ(1, Open());
    EXPECT_EQ(1, m_device.SupportsCustomSize());
    std::vector<std::pair<int32_t, int32_t>> offered;
    for (int32_t i = 0; i < m_device.GetSizeCount(); ++i) {
        int32_t w, h;
        m_device.GetSize(i, &w, &h);
        offered.emplace_back(w, h);
    }
    // The standard sizes inside the range, framed by its two limits. 160x120 lies below the
    // smallest and 1920x1080 above the largest, so neither is offered.
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {176, 144}, {320, 240}, {640, 480}, {1280, 720}, {1600, 1200}};
    EXPECT_EQ(expected, offered);

    // 800x600 is not in the offered list but inside the range, so it has to be used unchanged
    // instead of moved to a neighbour.
    m_device.SetGrabSize(800, 600);
    ASSERT_EQ(1, m_device.Grab());
    int32_t w = 0, h = 0;
    m_device.GetCurrentSize(&w, &h);
    EXPECT_EQ(std::make_pair(800, 600), std::make_pair(w, h));
}

TEST_F(V4L2SourceTest, EachGrabTakesAFreshFrame) {
    Camera();
    ASSERT_EQ(1, Open());
    ASSERT_EQ(1, m_device.Grab());
    // The second grab has to bring the very next frame: the same number would mean an old picture,
    // a higher one a lost frame.
    const int first = LastFrameNumber();
    ASSERT_EQ(1, m_device.Grab());
    EXPECT_EQ(first + 1, LastFrameNumber());
}

TEST_F(V4L2SourceTest, SkipFramesDropsThatManyFramesAfterOpening) {
    for (int32_t skip : {0, 2, 5}) {
        SCOPED_TRACE("skip " + std::to_string(skip));
        m_api.cameras.clear();
        Camera();
        ASSERT_EQ(1, Open(skip));
        ASSERT_EQ(1, m_device.Grab());
        EXPECT_EQ(skip, LastFrameNumber());
        EXPECT_EQ(uint32_t(skip + 1), Camera().dequeued) << "skipped frames are handed back";
    }
}

TEST_F(V4L2SourceTest, AfterAControlChangesTheNextGrabLetsTheCameraSettleAgain) {
    Camera().controls[V4L2_CID_GAIN] = {0, 255, 1, 0, 0};
    ASSERT_EQ(1, Open(2));
    ASSERT_EQ(1, m_device.Grab());
    EXPECT_EQ(2, LastFrameNumber());

    SCameraControls wanted;
    wanted.gain = 20;
    m_device.SetCameraControls(wanted);
    ASSERT_EQ(1, m_device.Grab());
    EXPECT_EQ(5, LastFrameNumber()) << "two frames skipped after the change";

    m_device.SetCameraControls(wanted); // nothing new for the camera
    ASSERT_EQ(1, m_device.Grab());
    EXPECT_EQ(6, LastFrameNumber());
}

TEST_F(V4L2SourceTest, AFailingDequeueFailsTheGrabOnceAndTheNextWorks) {
    Camera();
    ASSERT_EQ(1, Open());
    ASSERT_EQ(1, m_device.Grab());
    // Kept to show later that the failing grabs did not touch the file.
    const std::vector<uint8_t> good = ReadBytes(m_grabFile);

    Camera().failDequeues = 4; // the drain and two grabs
    EXPECT_EQ(0, m_device.Grab());
    EXPECT_EQ(0, m_device.Grab());
    EXPECT_EQ(DevError::GrabFailed, m_device.LastError());
    // Two failed grabs, one message: the layer reports the start of a fault and stays quiet while
    // it lasts.
    ASSERT_EQ(1u, m_lines.size());
    EXPECT_NE(std::string::npos, m_lines[0].find("failed (Input/output error)")) << m_lines[0];
    EXPECT_EQ(good, ReadBytes(m_grabFile)) << "a failed grab leaves the last picture";

    // Clears whatever is left of the failure count, so the next grab meets a working camera.
    Camera().failDequeues = 0;
    EXPECT_EQ(1, m_device.Grab());
    EXPECT_EQ(DevError::None, m_device.LastError());
}

TEST_F(V4L2SourceTest, AnUnpluggedCameraIsReportedOnceAndReopenedOnALaterGrab) {
    Camera();
    ASSERT_EQ(1, Open());
    ASSERT_EQ(1, m_device.Grab());

    m_api.Unplug(kCamera);
    // Four grabs stand for the ticks of a running cycle; all must fail quickly into the same state
    // without repeating the message.
    for (int tick = 0; tick < 4; ++tick)
        EXPECT_EQ(0, m_device.Grab()) << "tick " << tick;
    EXPECT_EQ(DevError::CameraGone, m_device.LastError());
    ASSERT_EQ(1u, m_lines.size());
    EXPECT_EQ(std::string("Camera: ") + kCamera + " is gone; it will be reopened on a later grab",
              m_lines[0]);
    EXPECT_EQ(0, Camera().openFds) << "the dead handle is closed";
    // Buffers mapped from the dead device have to be released together with its handle.
    EXPECT_EQ(0, Camera().mapped);

    m_api.Replug(kCamera);
    // No second Open call: the grab itself finds the camera again and delivers a picture at once.
    EXPECT_EQ(1, m_device.Grab());
    EXPECT_EQ(DevError::None, m_device.LastError());
    // One opening by Open and one by the grab after the replug.
    EXPECT_EQ(2, Camera().opens);
    ASSERT_EQ(2u, m_lines.size());
    EXPECT_EQ(std::string("Camera: ") + kCamera + " is back", m_lines[1]);
}

TEST_F(V4L2SourceTest, ABusyCameraIsNamedOnceAndUsedOnceFree) {
    Camera().busy = true;
    EXPECT_EQ(1, Open()) << "start-up goes on";
    ASSERT_EQ(1u, m_lines.size());
    EXPECT_EQ(std::string("Camera: ") + kCamera + " is busy (another program is using it)",
              m_lines[0]);
    EXPECT_EQ(DevError::CameraBusy, m_device.LastError());

    EXPECT_EQ(0, m_device.Grab());
    EXPECT_EQ(0, m_device.Grab());
    EXPECT_EQ(1u, m_lines.size()) << "reported once";

    Camera().busy = false;
    EXPECT_EQ(1, m_device.Grab());
    EXPECT_EQ(0, Camera().openFds - 1) << "one handle, not one per attempt";
}

TEST_F(V4L2SourceTest, DevicesThatCannotBeUsedAreNamed) {
    const struct {
        const char* what;
        void (*setUp)(SFakeCamera&);
        bool exists;
        DevError error;
        const char* line;
    } cases[] = {
        {"no such node", [](SFakeCamera&) {}, false, DevError::NoCamera,
         "Camera: no camera at /dev/v4l/by-id/usb-Fake_Camera-video-index0 (No such file or "
         "directory)"},
        {"output only", [](SFakeCamera& c) { c.caps = V4L2_CAP_VIDEO_OUTPUT | V4L2_CAP_STREAMING; },
         true, DevError::NoCamera,
         "Camera: /dev/v4l/by-id/usb-Fake_Camera-video-index0 is not a streaming capture device"},
        {"Bayer only",
         [](SFakeCamera& c) {
             c.formats = {V4L2_PIX_FMT_SBGGR8, V4L2_PIX_FMT_SRGGB10};
         },
         true, DevError::UnsupportedFormat,
         "Camera: /dev/v4l/by-id/usb-Fake_Camera-video-index0 offers no picture format that can "
         "be read (it offers BA81, RG10)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_api.cameras.clear();
        m_lines.clear();
        if (c.exists)
            c.setUp(Camera());
        EXPECT_EQ(0, Open());
        EXPECT_EQ(c.error, m_device.LastError());
        EXPECT_EQ(std::vector<std::string>{c.line}, m_lines);
        EXPECT_EQ(0, m_device.BeginConfig());
        EXPECT_EQ(0, m_device.Grab());
        if (c.exists) {
            EXPECT_EQ(0, Camera().openFds);
        }
    }
}

TEST_F(V4L2SourceTest, AdjustmentsGoToTheCameraControlsAndTheRestToThePixels) {
    // The layer's scale of -50 to 50 is expected to cover the control's whole range, here 0 to 255
    // with 0 landing on 128.
    Camera().controls[V4L2_CID_BRIGHTNESS] = {0, 255, 1, 128, 128};
    Camera().controls[V4L2_CID_CONTRAST] = {-10, 10, 2, 0, 0};
    ASSERT_EQ(1, Open());
    ASSERT_EQ(1, m_device.BeginConfig());

    // Each half of the scale is stretched separately. For brightness, 25 is halfway from 128 to
    // 255, 191.5, giving 192; -25 is halfway down to 0, giving 64. Contrast moves in steps of 2
    // from -10: 25 asks for 5, which is 7.5 steps and becomes 8, so 6; -25 asks for -5, 2.5 steps
    // become 3, so -4.
    const struct {
        int32_t value, brightness, contrast;
    } cases[] = {{0, 128, 0}, {50, 255, 10}, {-50, 0, -10}, {25, 192, 6}, {-25, 64, -4}};
    for (const auto& c : cases) {
        m_device.SetBrightness(c.value);
        m_device.SetContrast(c.value);
        EXPECT_EQ(c.brightness, Camera().controls[V4L2_CID_BRIGHTNESS].value) << c.value;
        EXPECT_EQ(c.contrast, Camera().controls[V4L2_CID_CONTRAST].value) << c.value;
    }

    // No balance controls here: red goes into the pixels (the fake sends 0x40).
    m_device.SetBrightness(0);
    m_device.SetContrast(0);
    m_device.SetColorBalance(50, 0, 0);
    ASSERT_EQ(1, m_device.Grab());
    int32_t w, h;
    const uint8_t* rgb;
    ASSERT_EQ(1, m_device.GetLastFrame(&w, &h, &rgb));
    // Looks at the second pixel, because the fake puts the frame number into the first byte. Red
    // has to rise from 64 to above 164, while green in the next byte stays at 64.
    EXPECT_GT(rgb[3], 0x40 + 100);
    EXPECT_EQ(0x40, rgb[4]);

    // Controls come back after the camera was away.
    m_device.SetBrightness(50);
    m_api.Unplug(kCamera);
    // This grab notices the loss; the layer then has to open the camera again and restore its
    // controls.
    EXPECT_EQ(0, m_device.Grab());
    Camera().controls[V4L2_CID_BRIGHTNESS].value = 128; // a replugged camera starts afresh
    m_api.Replug(kCamera);
    ASSERT_EQ(1, m_device.Grab());
    // A brightness of 50 maps to 255, so the layer must have sent the setting again after
    // reopening; otherwise the 128 set above would still be there.
    EXPECT_EQ(255, Camera().controls[V4L2_CID_BRIGHTNESS].value);
}

// A small JPEG as an MJPEG camera sends it: without Huffman tables.
std::vector<uint8_t> MjpegFrame(int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        // One flat colour, so the decoded picture can be checked at a single pixel within a small
        // tolerance.
        rgb[i] = 200;
        rgb[i + 1] = 40;
        rgb[i + 2] = 40;
    }
    std::vector<uint8_t> jpeg;
    // The writer hands its output over in pieces, so the callback appends to the vector passed as
    // context.
    stbi_write_jpg_to_func(
        [](void* ctx, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(ctx);
            out->insert(out->end(), static_cast<uint8_t*>(data),
                        static_cast<uint8_t*>(data) + size);
        },
        &jpeg, w, h, 3, rgb.data(), 90);
    // Drop every DHT segment.
    std::vector<uint8_t> out(jpeg.begin(), jpeg.begin() + 2);
    size_t pos = 2;
    // Walks from segment to segment up to the start of scan, 0xDA. Four bytes must be left for the
    // marker and its length before they are read.
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        // The length is big-endian and counts its own two bytes but not the marker, hence the
        // extra 2. Bytes 01 A2 give 418, so that segment takes 420 bytes.
        const size_t len = 2 + (size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3]);
        if (jpeg[pos + 1] != 0xC4)
            out.insert(out.end(), jpeg.begin() + pos, jpeg.begin() + pos + len);
        pos += len;
    }
    // From the start of scan on, the rest is copied whole: compressed picture data has no lengths
    // to walk by.
    out.insert(out.end(), jpeg.begin() + pos, jpeg.end());
    return out;
}

// The eight bars a camera sends in `fourcc` at 128x16.
void SendBars(SFakeCamera& cam, uint32_t fourcc, uint32_t padding = 0) {
    cam.formats = {fourcc};
    cam.sizes = {{128, 16}};
    cam.padding = padding;
    const uint32_t least = CFrameConverter::LeastBytesPerLine(fourcc, 128);
    cam.frame = BarsFrame(fourcc, 128, 16, least + padding);
}

TEST_F(V4L2SourceTest, CamerasOfEveryFormatGiveTheirBarsInTrueColour) {
    const struct {
        const char* name;
        uint32_t fourcc, colorspace, quantization, padding;
        double kr, kb;
        bool limited;
    } cases[] = {
        // What a UVC camera says: sRGB, the rest default: BT.601, limited range.
        {"YUYV of a UVC camera", V4L2_PIX_FMT_YUYV, V4L2_COLORSPACE_SRGB, 0, 0, 0.299, 0.114, true},
        {"YUYV with padded rows", V4L2_PIX_FMT_YUYV, 0, 0, 32, 0.299, 0.114, true},
        {"UYVY in Rec. 709", V4L2_PIX_FMT_UYVY, V4L2_COLORSPACE_REC709, 0, 0, 0.2126, 0.0722, true},
        {"NV12 in full range", V4L2_PIX_FMT_NV12, 0, V4L2_QUANTIZATION_FULL_RANGE, 0, 0.299, 0.114,
         false},
        {"YU12 of the JPEG colour space", V4L2_PIX_FMT_YUV420, V4L2_COLORSPACE_JPEG, 0, 0, 0.299,
         0.114, false},
        {"YV12", V4L2_PIX_FMT_YVU420, 0, 0, 0, 0.299, 0.114, true},
        {"NV21", V4L2_PIX_FMT_NV21, 0, 0, 0, 0.299, 0.114, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_api.cameras.clear();
        SendBars(Camera(), c.fourcc, c.padding);
        Camera().colorspace = c.colorspace;
        Camera().quantization = c.quantization;
        ASSERT_EQ(1, Open());
        ASSERT_EQ(1, m_device.Grab());
        int32_t w, h;
        const uint8_t* rgb = nullptr;
        ASSERT_EQ(1, m_device.GetLastFrame(&w, &h, &rgb));
        ASSERT_EQ(std::make_pair(128, 16), std::make_pair(w, h));
        for (int x = 0; x < w; x += 8) {
            const auto want = Reference(BarAt(x), c.kr, c.kb, c.limited);
            const uint8_t* px = rgb + (size_t(h - 1) * w + x) * 3;
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(want[i], px[i], 2) << "x " << x << " channel " << i;
        }
        // Full range is the one reading where limited-range black comes out grey.
        EXPECT_EQ(c.limited ? 0 : 16, rgb[(w - 1) * 3]) << "the black bar";
        EXPECT_TRUE(m_lines.empty()) << m_lines.front();
    }
}

TEST_F(V4L2SourceTest, MjpegComesAsItIsElseTheCheapestFormatToConvert) {
    const struct {
        std::vector<uint32_t> offered;
        uint32_t chosen;
    } cases[] = {
        {{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG}, V4L2_PIX_FMT_MJPEG},
        {{V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12}, V4L2_PIX_FMT_NV12},
        {{V4L2_PIX_FMT_GREY, V4L2_PIX_FMT_UYVY, V4L2_PIX_FMT_SBGGR8}, V4L2_PIX_FMT_UYVY},
        {{V4L2_PIX_FMT_SBGGR8, V4L2_PIX_FMT_GREY}, V4L2_PIX_FMT_GREY},
        {{V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_BGR24}, V4L2_PIX_FMT_BGR24},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(FourccText(c.chosen));
        m_api.cameras.clear();
        Camera().formats = c.offered;
        Camera().sizes = {{64, 16}};
        Camera().frame = c.chosen == V4L2_PIX_FMT_MJPEG ? MjpegFrame(64, 16)
                                                        : std::vector<uint8_t>(64 * 16 * 3, 128);
        ASSERT_EQ(1, Open());
        ASSERT_EQ(1, m_device.Grab());
        EXPECT_EQ(c.chosen, Camera().pixelFormat);
    }
}

TEST_F(V4L2SourceTest, ALyingDriverGivesOneLineAndTheNextGrabTriesAgain) {
    const char* const kName = "/dev/v4l/by-id/usb-Fake_Camera-video-index0";
    const struct {
        const char* what;
        void (*lie)(SFakeCamera&);
        std::string line; // "" when the grab works all the same
    } cases[] = {
        {"frames marked as damaged", [](SFakeCamera& c) { c.errorFrames = 100; },
         std::string("Camera: ") + kName +
             " sent only damaged frames (the driver marked the frame as damaged)"},
        {"frames shorter than the picture", [](SFakeCamera& c) { c.shortFrames = 100; },
         std::string("Camera: ") + kName +
             " sent only damaged frames (a frame of 2048 bytes, where its 128x16 YUYV picture "
             "takes 4096)"},
        {"one damaged frame among good ones", [](SFakeCamera& c) { c.errorFrames = 1; }, ""},
        {"no bytes per line", [](SFakeCamera& c) { c.zeroBytesPerLine = true; }, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_api.cameras.clear();
        m_lines.clear();
        SendBars(Camera(), V4L2_PIX_FMT_YUYV);
        ASSERT_EQ(1, Open());
        c.lie(Camera());
        const int32_t first = m_device.Grab();
        if (c.line.empty()) {
            EXPECT_EQ(1, first);
            EXPECT_TRUE(m_lines.empty()) << m_lines.front();
            continue;
        }
        EXPECT_EQ(0, first);
        EXPECT_EQ(0, m_device.Grab());
        EXPECT_EQ(std::vector<std::string>{c.line}, m_lines) << "once";
        Camera().errorFrames = Camera().shortFrames = 0;
        EXPECT_EQ(1, m_device.Grab());
    }
}

TEST_F(V4L2SourceTest, ASizeTheDriverListsButRefusesFallsBackToAnother) {
    Camera().refusedSizes = {{640, 480}};
    ASSERT_EQ(1, Open());
    m_device.SetGrabSize(640, 480);
    ASSERT_EQ(1, m_device.Grab());
    int32_t w = 0, h = 0;
    m_device.GetCurrentSize(&w, &h);
    EXPECT_EQ(std::make_pair(320, 240), std::make_pair(w, h)) << "the nearest it takes";
    ASSERT_EQ(1u, m_lines.size());
    EXPECT_EQ(std::string("Camera: ") + kCamera +
                  " refused the size 640x480 it lists; it takes 320x240",
              m_lines[0]);
    ASSERT_EQ(1, m_device.Grab());
    EXPECT_EQ(1u, m_lines.size());
}

TEST_F(V4L2SourceTest, OnlyTheControlsTheProfileSetsAreSentEachOnce) {
    SFakeCamera& cam = Camera();
    for (uint32_t id : {V4L2_CID_BRIGHTNESS, V4L2_CID_CONTRAST, V4L2_CID_GAIN, V4L2_CID_SHARPNESS,
                        V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_FOCUS_ABSOLUTE})
        cam.controls[id] = {0, 10000, 1, 128, 77};
    cam.controls[V4L2_CID_EXPOSURE_AUTO] = {0,
                                            3,
                                            1,
                                            3,
                                            3,
                                            V4L2_CTRL_TYPE_MENU,
                                            "Auto Exposure",
                                            {{1, "Manual Mode"}, {3, "Aperture Priority Mode"}}};
    cam.controls[V4L2_CID_EXPOSURE_ABSOLUTE] = {3, 2047, 1, 250, 250};
    cam.controls[V4L2_CID_AUTO_WHITE_BALANCE] = {0, 1, 1, 1, 1, V4L2_CTRL_TYPE_BOOLEAN};
    cam.controls[V4L2_CID_POWER_LINE_FREQUENCY] = {0, 2, 1, 1, 1, V4L2_CTRL_TYPE_MENU};
    ASSERT_EQ(1, Open());

    // A neutral profile, pushed the way the capture does it, touches nothing.
    auto apply = [&](const SCameraControls& controls) {
        ASSERT_EQ(1, m_device.BeginConfig());
        m_device.SetColorBalance(0, 0, 0);
        m_device.SetContrast(0);
        m_device.SetBrightness(0);
        m_device.SetNegative(0);
        m_device.SetCameraControls(controls);
    };
    apply({});
    ASSERT_EQ(1, m_device.Grab());
    EXPECT_TRUE(cam.sets.empty()) << cam.sets.size() << " controls sent";
    EXPECT_EQ(77, cam.controls[V4L2_CID_BRIGHTNESS].value);

    // Keys set: each goes once, the mode before the value it governs; values
    // are brought into the camera's range.
    SCameraControls wanted;
    wanted.exposure = 5000;
    wanted.whiteBalanceTemperature = 4600;
    wanted.gain = 20;
    wanted.powerLineFrequency = 1;
    apply(wanted);
    apply(wanted);
    ASSERT_EQ(1, m_device.Grab());
    const std::vector<std::pair<uint32_t, int32_t>> expected = {
        {V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL},
        {V4L2_CID_EXPOSURE_ABSOLUTE, 2047},
        {V4L2_CID_AUTO_WHITE_BALANCE, 0},
        {V4L2_CID_WHITE_BALANCE_TEMPERATURE, 4600},
        {V4L2_CID_GAIN, 20},
        {V4L2_CID_POWER_LINE_FREQUENCY, 1}};
    EXPECT_EQ(expected, cam.sets);

    // Automatic exposure takes the automatic mode the camera has.
    cam.sets.clear();
    wanted = {};
    wanted.autoExposure = true;
    apply(wanted);
    EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{
                  {V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY}}),
              cam.sets);

    // An adjustment the user makes goes to the camera, and back to neutral is
    // the camera's default again.
    cam.sets.clear();
    m_device.SetBrightness(25);
    m_device.SetBrightness(0);
    EXPECT_EQ((std::vector<std::pair<uint32_t, int32_t>>{{V4L2_CID_BRIGHTNESS, 5064},
                                                         {V4L2_CID_BRIGHTNESS, 128}}),
              cam.sets);
}

TEST_F(V4L2SourceTest, AnMjpegCameraWritesTheGrabFileAsJpeg) {
    Camera().formats = {V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_MJPEG};
    Camera().sizes = {{32, 16}};
    Camera().frame = MjpegFrame(32, 16);
    {
        const auto& f = Camera().frame;
        const uint8_t dht[] = {0xFF, 0xC4};
        ASSERT_EQ(f.end(), std::search(f.begin(), f.end(), std::begin(dht), std::end(dht)))
            << "the fixture really lacks its tables";
    }
    ASSERT_EQ(1, Open());
    EXPECT_EQ(1, m_device.CanWriteFormat("jpg"));
    EXPECT_EQ(1, m_device.CanWriteFormat("JPG"));
    m_grabFile = m_dir / "Pictova.JPG";
    m_device.SetGrabFile(m_grabFile.c_str());
    ASSERT_EQ(1, m_device.Grab());

    const std::vector<uint8_t> file = ReadBytes(m_grabFile);
    int w = 0, h = 0, n = 0;
    stbi_uc* pixels = stbi_load_from_memory(file.data(), int(file.size()), &w, &h, &n, 3);
    ASSERT_NE(nullptr, pixels) << stbi_failure_reason();
    EXPECT_EQ(std::make_pair(32, 16), std::make_pair(w, h));
    EXPECT_NEAR(200, pixels[0], 8);
    EXPECT_NEAR(40, pixels[1], 8);
    stbi_image_free(pixels);

    const uint8_t* rgb = nullptr;
    ASSERT_EQ(1, m_device.GetLastFrame(&w, &h, &rgb));
    EXPECT_NEAR(200, rgb[0], 8);

    // A grab file named BMP still gets a BMP.
    m_device.SetGrabFile((m_dir / "Pictova.BMP").c_str());
    ASSERT_EQ(1, m_device.Grab());
    EXPECT_TRUE(ReadBmpHeader(ReadBytes(m_dir / "Pictova.BMP")).valid);
}

TEST(FrameCodec, HuffmanTablesAreOnlyAddedWhereMissing) {
    const std::vector<uint8_t> bare = MjpegFrame(16, 8);
    const std::vector<uint8_t> fixed = CFrameCodec::WithHuffmanTables(bare);
    // One segment with the four standard tables: 2 bytes of marker, 2 of length, 4 * 17 for
    // classes and code counts, and 12 + 162 + 12 + 162 for the symbols, 420 together.
    EXPECT_EQ(bare.size() + 420, fixed.size());
    // Data that already has tables passes through unchanged, so applying the function twice does
    // no harm.
    EXPECT_EQ(fixed, CFrameCodec::WithHuffmanTables(fixed));
    // These bytes do not begin with a JPEG start marker, so they have to come back untouched
    // rather than be parsed as segments.
    const std::vector<uint8_t> notJpeg = {'B', 'M', 0, 0, 0};
    EXPECT_EQ(notJpeg, CFrameCodec::WithHuffmanTables(notJpeg));
}

} // namespace
