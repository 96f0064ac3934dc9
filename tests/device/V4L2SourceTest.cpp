// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceLayer.h"
#include "DeviceTestSupport.h"
#include "FakeV4L2.h"
#include "FrameCodec.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <stb_image_write.h>

namespace {

const char* const kCamera = "/dev/v4l/by-id/usb-Fake_Camera-video-index0";

class V4L2SourceTest : public ::testing::Test {
protected:
    SFakeCamera& Camera() { return m_api.cameras[kCamera]; }

    int32_t Open(int32_t skipFrames = 0) {
        EXPECT_EQ(1, m_device.SelectSource((std::string("v4l2:") + kCamera).c_str(), skipFrames));
        m_device.SetStatusCallback([this](const std::string& line) { m_lines.push_back(line); });
        m_device.SetGrabFile(m_grabFile.c_str());
        return m_device.Open(0, nullptr);
    }
    // The number of the frame in the last grab (the fake writes it first).
    int LastFrameNumber() {
        int32_t w, h;
        const uint8_t* rgb = nullptr;
        return m_device.GetLastFrame(&w, &h, &rgb) ? rgb[0] : -1;
    }

    CScratchDir m_dir;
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
    EXPECT_TRUE(m_lines.empty());
    EXPECT_EQ(1, Camera().opens) << "a size change restarts the stream, not the camera";
}

TEST_F(V4L2SourceTest, ACameraWithASizeRangeTakesAnySizeInIt) {
    Camera().stepwise = true;
    Camera().sizes = {{176, 144}, {1600, 1200}};
    ASSERT_EQ(1, Open());
    EXPECT_EQ(1, m_device.SupportsCustomSize());
    std::vector<std::pair<int32_t, int32_t>> offered;
    for (int32_t i = 0; i < m_device.GetSizeCount(); ++i) {
        int32_t w, h;
        m_device.GetSize(i, &w, &h);
        offered.emplace_back(w, h);
    }
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {176, 144}, {320, 240}, {640, 480}, {1280, 720}, {1600, 1200}};
    EXPECT_EQ(expected, offered);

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
    }
}

TEST_F(V4L2SourceTest, AFailingDequeueFailsTheGrabOnceAndTheNextWorks) {
    Camera();
    ASSERT_EQ(1, Open());
    ASSERT_EQ(1, m_device.Grab());
    const std::vector<uint8_t> good = ReadBytes(m_grabFile);

    Camera().failDequeues = 4; // the drain and two grabs
    EXPECT_EQ(0, m_device.Grab());
    EXPECT_EQ(0, m_device.Grab());
    EXPECT_EQ(DevError::GrabFailed, m_device.LastError());
    ASSERT_EQ(1u, m_lines.size());
    EXPECT_NE(std::string::npos, m_lines[0].find("failed (Input/output error)")) << m_lines[0];
    EXPECT_EQ(good, ReadBytes(m_grabFile)) << "a failed grab leaves the last picture";

    Camera().failDequeues = 0;
    EXPECT_EQ(1, m_device.Grab());
    EXPECT_EQ(DevError::None, m_device.LastError());
}

TEST_F(V4L2SourceTest, AnUnpluggedCameraIsReportedOnceAndReopenedOnALaterGrab) {
    Camera();
    ASSERT_EQ(1, Open());
    ASSERT_EQ(1, m_device.Grab());

    m_api.Unplug(kCamera);
    for (int tick = 0; tick < 4; ++tick)
        EXPECT_EQ(0, m_device.Grab()) << "tick " << tick;
    EXPECT_EQ(DevError::CameraGone, m_device.LastError());
    ASSERT_EQ(1u, m_lines.size());
    EXPECT_EQ(std::string("Camera: ") + kCamera + " is gone; it will be reopened on a later grab",
              m_lines[0]);
    EXPECT_EQ(0, Camera().openFds) << "the dead handle is closed";
    EXPECT_EQ(0, Camera().mapped);

    m_api.Replug(kCamera);
    EXPECT_EQ(1, m_device.Grab());
    EXPECT_EQ(DevError::None, m_device.LastError());
    EXPECT_EQ(2, Camera().opens);
    ASSERT_EQ(2u, m_lines.size());
    EXPECT_EQ(std::string("Camera: ") + kCamera + " is back", m_lines[1]);
}

TEST_F(V4L2SourceTest, ABusyCameraGivesTheWarningAndIsUsedOnceFree) {
    Camera().busy = true;
    EXPECT_EQ(1, Open()) << "start-up goes on";
    ASSERT_EQ(1u, m_lines.size());
    EXPECT_EQ(kCameraBusyText, m_lines[0]);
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
        {"grey only", [](SFakeCamera& c) { c.formats = {V4L2_PIX_FMT_GREY}; }, true,
         DevError::UnsupportedFormat,
         "Camera: /dev/v4l/by-id/usb-Fake_Camera-video-index0 offers no picture format that can "
         "be read"},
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
    Camera().controls[V4L2_CID_BRIGHTNESS] = {0, 255, 1, 128, 128};
    Camera().controls[V4L2_CID_CONTRAST] = {-10, 10, 2, 0, 0};
    ASSERT_EQ(1, Open());
    ASSERT_EQ(1, m_device.BeginConfig());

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
    EXPECT_GT(rgb[3], 0x40 + 100);
    EXPECT_EQ(0x40, rgb[4]);

    // Controls come back after the camera was away.
    m_device.SetBrightness(50);
    m_api.Unplug(kCamera);
    EXPECT_EQ(0, m_device.Grab());
    Camera().controls[V4L2_CID_BRIGHTNESS].value = 128; // a replugged camera starts afresh
    m_api.Replug(kCamera);
    ASSERT_EQ(1, m_device.Grab());
    EXPECT_EQ(255, Camera().controls[V4L2_CID_BRIGHTNESS].value);
}

// A small JPEG as an MJPEG camera sends it: without Huffman tables.
std::vector<uint8_t> MjpegFrame(int w, int h) {
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    for (size_t i = 0; i < rgb.size(); i += 3) {
        rgb[i] = 200;
        rgb[i + 1] = 40;
        rgb[i + 2] = 40;
    }
    std::vector<uint8_t> jpeg;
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
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != 0xDA) {
        const size_t len = 2 + (size_t{jpeg[pos + 2]} << 8 | jpeg[pos + 3]);
        if (jpeg[pos + 1] != 0xC4)
            out.insert(out.end(), jpeg.begin() + pos, jpeg.begin() + pos + len);
        pos += len;
    }
    out.insert(out.end(), jpeg.begin() + pos, jpeg.end());
    return out;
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
    EXPECT_EQ(bare.size() + 420, fixed.size());
    EXPECT_EQ(fixed, CFrameCodec::WithHuffmanTables(fixed));
    const std::vector<uint8_t> notJpeg = {'B', 'M', 0, 0, 0};
    EXPECT_EQ(notJpeg, CFrameCodec::WithHuffmanTables(notJpeg));
}

} // namespace
