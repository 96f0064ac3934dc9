// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceLayer.h"
#include "DeviceTestSupport.h"
#include "FakeV4L2.h"
#include "TestCardSource.h"

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <stb_image.h>
#include <sys/stat.h>
#include <thread>

namespace {

// Drives CDeviceLayer with the built-in test card as its source, from the requested size through
// the grab to the file on disk and the frame in memory. SetUp leaves the device open but nothing
// grabbed, so a test that wants a picture calls Grab itself. The scratch directory holds nothing
// but what the layer writes, which is why some tests can compare its whole listing.
class TestCardTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The second argument is the one V4L2SourceTest passes as its skip count. The card's frame
        // numbers are still expected to start at 0, as
        // GrabbedCardsStayWholeWhileAdjustmentsComeAndGo relies on.
        ASSERT_EQ(1, m_device.SelectSource("test", 2));
        ASSERT_EQ(1, m_device.SetGrabFile((m_dir / "Pictova.BMP").c_str()));
        ASSERT_EQ(1, m_device.Open(0, nullptr));
    }

    CScratchDir m_dir;
    CFakeV4L2 m_api;
    // Tests share this clock object with the layer, so an expected card can be drawn for the same
    // LocalTime that the grab saw.
    CFakeClock m_clock{1'800'000'000};
    // Declared after m_api and m_clock because members are constructed in declaration order and
    // this constructor takes both.
    CDeviceLayer m_device{m_api, m_clock};
};

TEST_F(TestCardTest, OffersTheStandardSizesAndAnyOther) {
    const std::vector<std::pair<int32_t, int32_t>> expected = {
        {160, 120}, {320, 240}, {640, 480}, {1280, 720}, {1920, 1080}};
    // ASSERT, not EXPECT: the loop below indexes expected with the layer's own count, so a larger
    // count would read past the end of the table.
    ASSERT_EQ(static_cast<int32_t>(expected.size()), m_device.GetSizeCount());
    for (int32_t i = 0; i < m_device.GetSizeCount(); ++i) {
        int32_t w = 0, h = 0;
        ASSERT_EQ(1, m_device.GetSize(i, &w, &h));
        EXPECT_EQ(expected[i], std::make_pair(w, h)) << "index " << i;
    }
    // Index 5 is one past the last of the five sizes. The null outputs mean the call has to refuse
    // the index without storing anything through them.
    EXPECT_EQ(0, m_device.GetSize(5, nullptr, nullptr));
    EXPECT_EQ(1, m_device.SupportsCustomSize());
    EXPECT_EQ(0, m_device.CanWriteFormat("jpg")) << "the test card writes BMP";
    EXPECT_STREQ("Test card (no camera)", m_device.InterfaceText());
}

TEST_F(TestCardTest, GrabWritesA24BitBmpOfTheRequestedSize) {
    // Rows cross the ends of the pieces the file is written in, with and
    // without the padding of a row.
    const std::pair<int32_t, int32_t> sizes[] = {{160, 120}, {640, 480}, {1920, 1080}, {333, 77},
                                                 {333, 900}, {1, 1},     {2, 500}};
    // Widths 160, 640 and 1920 give rows of 480, 1920 and 5760 bytes, which need no padding. Width
    // 333 gives 999 bytes plus 1, width 1 gives 3 plus 1, and width 2 gives 6 plus 2.
    for (auto [w, h] : sizes) {
        SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
        ASSERT_EQ(1, m_device.SetGrabSize(w, h));
        ASSERT_EQ(1, m_device.Grab());

        const std::vector<uint8_t> file = ReadBytes(m_dir / "Pictova.BMP");
        const SBmpHeader header = ReadBmpHeader(file);
        EXPECT_TRUE(header.valid);
        EXPECT_EQ(24, header.bitsPerPixel);
        EXPECT_EQ(w, header.width);
        EXPECT_EQ(h, header.height);

        // What a reader decodes is what the layer keeps in memory.
        int dw = 0, dh = 0, n = 0;
        // The final 3 makes the decoder return three bytes per pixel whatever the file holds, so
        // its output has the same layout as the layer's RGB frame. The buffer belongs to the test
        // until stbi_image_free.
        stbi_uc* pixels =
            stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &dw, &dh, &n, 3);
        ASSERT_NE(nullptr, pixels);
        int32_t fw = 0, fh = 0;
        const uint8_t* rgb = nullptr;
        // Read after the grab, so this is the frame the file was just written from; the test reads
        // through the pointer and does not free it.
        ASSERT_EQ(1, m_device.GetLastFrame(&fw, &fh, &rgb));
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(dw, dh));
        EXPECT_EQ(std::make_pair(w, h), std::make_pair(fw, fh));
        EXPECT_EQ(0, std::memcmp(pixels, rgb, static_cast<size_t>(w) * h * 3));
        stbi_image_free(pixels);

        // And nothing else: the pixel array follows the header directly,
        // rows bottom to top, each padded with zeros, and the file ends there.
        const size_t stride = (static_cast<size_t>(w) * 3 + 3) / 4 * 4;
        // The 54 bytes are the 14-byte file header and the 40-byte info header. A 333x77 picture
        // must therefore take 54 + 1000 * 77 = 77054 bytes. It has to hold before std::equal
        // below, which reads that many bytes from the file without a bound of its own.
        ASSERT_EQ(54 + stride * h, file.size());
        std::vector<uint8_t> rows;
        // Rebuilds the pixel array independently of the decoder: the frame in memory has its top
        // row first, the file its bottom row first, hence the count down from h - 1.
        for (int32_t y = h - 1; y >= 0; --y) {
            for (int32_t x = 0; x < w; ++x) {
                const uint8_t* p = rgb + (static_cast<size_t>(y) * w + x) * 3;
                // The frame keeps red, green, blue; a 24-bit BMP stores blue, green, red.
                rows.insert(rows.end(), {p[2], p[1], p[0]});
            }
            // Appends the padding as zeros: one byte for width 333, two for width 2, none for
            // width 160.
            rows.resize(rows.size() + stride - static_cast<size_t>(w) * 3, 0);
        }
        EXPECT_TRUE(std::equal(rows.begin(), rows.end(), file.begin() + 54));
    }
    EXPECT_EQ(std::vector<std::string>{"Pictova.BMP"}, m_dir.List()) << "no temporary left";
}

// The test does not move the clock between grabs, so the drawn time gives no help: the frame
// number, which moves the square, has to make the files differ.
TEST_F(TestCardTest, SuccessiveFramesDiffer) {
    m_device.SetGrabSize(320, 240);
    std::vector<std::vector<uint8_t>> frames;
    for (int i = 0; i < 3; ++i) {
        ASSERT_EQ(1, m_device.Grab());
        frames.push_back(ReadBytes(m_dir / "Pictova.BMP"));
    }
    // Neighbouring frames are compared, not the first with the third.
    EXPECT_NE(frames[0], frames[1]);
    EXPECT_NE(frames[1], frames[2]);
}

TEST(TestCardDrawing, TheTimeIsDrawnInTheLowerLeftCorner) {
    // Zeroed structures, so the two times are 10:00:00 and 10:00:07 and no field holds a stray
    // value.
    std::tm a{}, b{};
    a.tm_hour = 10;
    b.tm_hour = 10;
    b.tm_sec = 7;
    SFrame fa, fb;
    // Both cards use frame number 4, which puts the moving square in the same place; what differs
    // between them can then come from the time alone.
    CTestCardSource::Draw(fa, 320, 240, 4, a);
    CTestCardSource::Draw(fb, 320, 240, 4, b);
    ASSERT_EQ(fa.rgb.size(), fb.rgb.size());
    // Only pixels of the time text change with the time.
    for (int32_t y = 0; y < 240; ++y)
        for (int32_t x = 0; x < 320; ++x)
            if (fa.rgb[(y * 320 + x) * 3] != fb.rgb[(y * 320 + x) * 3]) {
                // The loop compares the red byte of each pixel. A difference has to lie in the
                // left half, x below 160 of 320, and under row 200 of 240, counting rows from the
                // top.
                EXPECT_LT(x, 160) << "at " << x << "," << y;
                EXPECT_GT(y, 200) << "at " << x << "," << y;
            }
    // Without this the loop would also pass if the time were not drawn at all, since it checks
    // nothing where no pixel differs.
    EXPECT_NE(fa.rgb, fb.rgb);
}

// A card drawn into a frame that holds an earlier one redraws only what
// changed: each step must leave exactly the card drawn into a new frame.
TEST(TestCardDrawing, ACardDrawnOverAnEarlierOneIsTheCardDrawnAfresh) {
    // One card to draw, with the number and second that decide where the square is and what the
    // time text says; what names the change from the step before.
    struct SStep {
        int32_t w, h;
        uint32_t frameNo;
        int sec;
        const char* what;
    };
    // The order matters: every text from the second on describes the change against the card of
    // the row above, so moving or removing a row changes what the next one tests.
    const SStep steps[] = {
        {320, 240, 0, 0, "first card"},
        {320, 240, 1, 0, "the square moves, the time stays"},
        {320, 240, 2, 1, "the time changes"},
        {320, 240, 2, 1, "nothing changes"},
        {320, 240, 70, 1, "the square bounces back from the right edge"},
        {640, 480, 71, 2, "a larger size"},
        {160, 120, 72, 2, "a smaller size"},
        {100, 12, 20, 2, "the square runs through the time box"},
        {100, 12, 21, 2, "and on through it"},
        {100, 12, 30, 2, "and out of it, the time unchanged"},
        {2, 500, 7, 3, "a size narrower than the time box"},
        {1, 1, 8, 4, "one pixel"},
        {1, 1, 9, 4, "one pixel again"},
        {333, 77, 10, 5, "an odd size"},
        {333, 77, 11, 5, "the odd size again"},
    };
    // Lives outside the loop so that it carries the previous card into the next step, while fresh
    // starts empty each time.
    SFrame reused;
    for (const SStep& step : steps) {
        SCOPED_TRACE(step.what);
        std::tm now{};
        now.tm_hour = 23;
        now.tm_min = 59;
        now.tm_sec = step.sec;
        SFrame fresh;
        CTestCardSource::Draw(fresh, step.w, step.h, step.frameNo, now);
        CTestCardSource::Draw(reused, step.w, step.h, step.frameNo, now);
        EXPECT_EQ(fresh.width, reused.width);
        EXPECT_EQ(fresh.height, reused.height);
        // ASSERT because later steps draw over this frame and would fail for the same reason.
        // Comparing the vectors also compares their sizes: going from 640x480 to 160x120 must
        // leave 57600 bytes, not the earlier 921600.
        ASSERT_EQ(fresh.rgb, reused.rgb);
    }
}

// The two frames the layer grabs into take turns; adjustments change the
// pixels after the card is drawn, so a frame they touched is drawn anew.
TEST_F(TestCardTest, GrabbedCardsStayWholeWhileAdjustmentsComeAndGo) {
    m_device.SetGrabSize(96, 72);
    // Grabs 3, 4 and 8 are negative. With two frames taking turns, 3 and 4 touch both, so 5 and 6
    // each have to draw over altered pixels. Grab 8 touches one, which comes round again at grab
    // 10, while 9 uses the other.
    const int32_t negative[] = {0, 0, 0, 1, 1, 0, 0, 0, 1, 0, 0};
    for (size_t i = 0; i < std::size(negative); ++i) {
        SCOPED_TRACE("grab " + std::to_string(i));
        // Moved before the grab and left alone afterwards, so LocalTime gives the expected card
        // the same time the source read.
        m_clock.Advance(400);
        m_device.SetNegative(negative[i]);
        ASSERT_EQ(1, m_device.Grab());
        int32_t w = 0, h = 0;
        const uint8_t* rgb = nullptr;
        ASSERT_EQ(1, m_device.GetLastFrame(&w, &h, &rgb));
        SFrame expected;
        // The source numbers its frames from 0 and reads the clock once each.
        CTestCardSource::Draw(expected, 96, 72, static_cast<uint32_t>(i), m_clock.LocalTime());
        if (negative[i])
            for (uint8_t& v : expected.rgb)
                v = static_cast<uint8_t>(255 - v);
        // Compares all 96 * 72 * 3 = 20736 bytes, so one stale or doubly inverted pixel is enough
        // to fail.
        ASSERT_EQ(0, std::memcmp(expected.rgb.data(), rgb, expected.rgb.size()));
    }
}

TEST_F(TestCardTest, AdjustmentsApplyToThePixels) {
    m_device.SetGrabSize(64, 48);
    ASSERT_EQ(1, m_device.Grab());
    int32_t w, h;
    const uint8_t* rgb;
    ASSERT_EQ(1, m_device.GetLastFrame(&w, &h, &rgb));
    // Copied out as a value, because the next grab and GetLastFrame replace what rgb points to.
    const uint8_t white = rgb[0]; // the first bar

    m_device.SetNegative(1);
    ASSERT_EQ(1, m_device.Grab());
    ASSERT_EQ(1, m_device.GetLastFrame(&w, &h, &rgb));
    // Inverting maps a byte v to 255 - v. The top left corner lies in the first bar in both
    // frames, so the two grabs can be compared although their numbers differ.
    EXPECT_EQ(255 - white, rgb[0]);
}

} // namespace

namespace {

TEST_F(TestCardTest, AGrabFileThatCannotBeWrittenFailsTheGrabOnce) {
    std::vector<std::string> lines;
    m_device.SetStatusCallback([&](const std::string& line) { lines.push_back(line); });
    // The parent folder does not exist, so creating the file fails with the error whose text ends
    // the expected line.
    const std::string unwritable = m_dir / "no-such-dir/Pictova.BMP";
    m_device.SetGrabFile(unwritable.c_str());
    EXPECT_EQ(0, m_device.Grab());
    // The second failure still returns 0, but must add no further status line.
    EXPECT_EQ(0, m_device.Grab());
    EXPECT_EQ(DevError::WriteFailed, m_device.LastError());
    // Comparing the whole vector checks the wording and also that two failed grabs gave a single
    // line.
    EXPECT_EQ(std::vector<std::string>{"Camera: cannot write the grab file " + unwritable +
                                       " (No such file or directory)"},
              lines);
    int32_t w, h;
    const uint8_t* rgb;
    // A frame whose file could not be written does not count as the last frame, even though a
    // picture may have been drawn for it.
    EXPECT_EQ(0, m_device.GetLastFrame(&w, &h, &rgb)) << "no grab succeeded";
}

} // namespace

namespace {

// The layer answers yes to worker threads: a grab on one thread while the
// other asks for sizes and changes adjustments must stay consistent.
TEST_F(TestCardTest, GrabsOnAWorkerWhileTheUiThreadConfigures) {
    m_device.SetGrabSize(160, 120);
    // Written by the worker and read here after join, which orders the two accesses; reading it
    // earlier would be a data race.
    int grabbed = 0;
    std::thread worker([&] {
        for (int i = 0; i < 20; ++i)
            grabbed += m_device.Grab();
    });
    for (int i = 0; i < 200; ++i) {
        int32_t w, h;
        // i % 5 stays within the five sizes the card offers. Brightness alternates between -10 for
        // even i and 10 for odd i, so it keeps changing while frames are being made.
        m_device.GetSize(i % 5, &w, &h);
        m_device.SetBrightness(i % 2 ? 10 : -10);
        m_device.GetCurrentSize(&w, &h);
    }
    worker.join();
    // Grab returns 1 on success, so a sum of 20 means that not one of the 20 grabs failed.
    EXPECT_EQ(20, grabbed);
    EXPECT_EQ(160, ReadBmpHeader(ReadBytes(m_dir / "Pictova.BMP")).width);
}

} // namespace

namespace {

// A store may take the last frame from memory instead of reading the grab
// file back, but only while the file is exactly what that grab wrote.
TEST_F(TestCardTest, TheGrabbedFrameIsHandedOverOnlyWhileTheGrabFileIsUnchanged) {
    const std::string grab = m_dir / "Pictova.BMP";
    const struct {
        const char* what;
        std::function<void()> change;
        int32_t expected;
    } cases[] = {
        {"unchanged", [] {}, 1},
        {"replaced by a copy of itself",
         [&] {
             const std::vector<uint8_t> bytes = ReadBytes(grab);
             std::ofstream(m_dir / "copy", std::ios::binary)
                 .write(reinterpret_cast<const char*>(bytes.data()),
                        static_cast<std::streamsize>(bytes.size()));
             std::filesystem::rename(m_dir / "copy", grab);
         },
         0},
        {"written to in place", [&] { std::ofstream(grab, std::ios::app) << 'x'; }, 0},
        {"given another modification time",
         [&] {
             const timespec times[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
             ASSERT_EQ(0, ::utimensat(AT_FDCWD, grab.c_str(), times, 0));
         },
         0},
        {"removed", [&] { std::filesystem::remove(grab); }, 0},
    };
    m_device.SetGrabSize(333, 77);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(1, m_device.Grab());
        c.change();
        int32_t w = 0, h = 0;
        const uint8_t* rgb = nullptr;
        const int32_t handed =
            m_device.ReadGrabbedFrame(grab.c_str(), [&](int32_t fw, int32_t fh, const uint8_t* p) {
                w = fw;
                h = fh;
                rgb = p;
            });
        EXPECT_EQ(c.expected, handed);
        if (handed) {
            int32_t lw = 0, lh = 0;
            const uint8_t* last = nullptr;
            ASSERT_EQ(1, m_device.GetLastFrame(&lw, &lh, &last));
            EXPECT_EQ(std::make_pair(333, 77), std::make_pair(w, h));
            EXPECT_EQ(last, rgb) << "the frame whose pixels the file holds";
        } else {
            EXPECT_EQ(nullptr, rgb);
        }
    }

    // Another name, a JPEG grab file, a released frame or a closed device:
    // read the file.
    ASSERT_EQ(1, m_device.Grab());
    const auto ignore = [](int32_t, int32_t, const uint8_t*) {};
    std::filesystem::copy_file(grab, m_dir / "other.bmp");
    EXPECT_EQ(0, m_device.ReadGrabbedFrame((m_dir / "other.bmp").c_str(), ignore));
    ASSERT_EQ(1, m_device.SetGrabFile((m_dir / "Pictova.JPG").c_str()));
    ASSERT_EQ(1, m_device.Grab());
    EXPECT_EQ(0, m_device.ReadGrabbedFrame((m_dir / "Pictova.JPG").c_str(), ignore));
    ASSERT_EQ(1, m_device.SetGrabFile(grab.c_str()));
    ASSERT_EQ(1, m_device.Grab());
    ASSERT_EQ(1, m_device.ReadGrabbedFrame(grab.c_str(), ignore));
    m_device.ReleaseLastFrame();
    EXPECT_EQ(0, m_device.ReadGrabbedFrame(grab.c_str(), ignore));
    EXPECT_EQ(0, m_device.GetLastFrame(nullptr, nullptr, nullptr));
    ASSERT_EQ(1, m_device.Grab());
    ASSERT_EQ(1, m_device.ReadGrabbedFrame(grab.c_str(), ignore));
    m_device.Close();
    EXPECT_EQ(0, m_device.ReadGrabbedFrame(grab.c_str(), ignore));
}

} // namespace

namespace {

TEST_F(TestCardTest, AFolderInTheGrabFilesPlaceFailsTheGrabAndStays) {
    const std::string grab = m_dir / "Pictova.BMP";
    // Shows the path is writable to begin with; the failure below then comes from the folder that
    // takes the file's place.
    ASSERT_EQ(1, m_device.Grab());
    std::filesystem::remove(grab);
    std::filesystem::create_directory(grab);
    EXPECT_EQ(0, m_device.Grab());
    EXPECT_EQ(DevError::WriteFailed, m_device.LastError());
    EXPECT_TRUE(std::filesystem::is_directory(grab));
    // The listing holds the folder and nothing more, so the failed grab left no temporary file
    // either.
    EXPECT_EQ(std::vector<std::string>{"Pictova.BMP"}, m_dir.List()) << "nothing moved aside";
}

} // namespace
