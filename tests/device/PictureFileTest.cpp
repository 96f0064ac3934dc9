// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceLayer.h"
#include "DeviceTestSupport.h"
#include "FakeV4L2.h"

#include <gtest/gtest.h>
#include <stb_image_write.h>

namespace {

// A 4x2 picture: left half red, right half blue.
void WritePicture(const std::string& path) {
    // Eight pixels of three bytes, row by row with no padding, so the stride given to the writer
    // is 12. The column is i % 4: pixel 5 is column 1 of the second row, hence red.
    uint8_t rgb[4 * 2 * 3];
    for (int i = 0; i < 8; ++i) {
        const bool left = i % 4 < 2;
        rgb[i * 3] = left ? 255 : 0;
        rgb[i * 3 + 1] = 0;
        rgb[i * 3 + 2] = left ? 0 : 255;
    }
    ASSERT_TRUE(stbi_write_png(path.c_str(), 4, 2, 3, rgb, 12));
}

class PictureFileTest : public ::testing::Test {
protected:
    // The source is chosen before the callback is set, so m_lines starts with what comes after the
    // selection. A failed ASSERT here leaves only this helper, not the calling test.
    void Open(const std::string& picture) {
        ASSERT_EQ(1, m_device.SelectSource(("file:" + picture).c_str(), 2));
        m_device.SetStatusCallback([this](const std::string& line) { m_lines.push_back(line); });
        m_device.SetGrabFile(m_grabFile.c_str());
        ASSERT_EQ(1, m_device.Open(0, nullptr));
    }

    CScratchDir m_dir;
    std::string m_grabFile = m_dir / "Pictova.BMP";
    CFakeV4L2 m_api;
    CFakeClock m_clock;
    // Built from the two fakes, so they must be declared above it: members are initialised in
    // declaration order.
    CDeviceLayer m_device{m_api, m_clock};
    std::vector<std::string> m_lines;
};

TEST_F(PictureFileTest, EveryGrabDeliversThePictureScaledToTheGrabSize) {
    const std::string picture = m_dir / "still.png";
    WritePicture(picture);
    Open(picture);
    EXPECT_EQ(0, m_device.CanWriteFormat("jpg"));
    EXPECT_EQ("Picture file " + picture, m_device.InterfaceText());

    int32_t w = 0, h = 0;
    m_device.GetCurrentSize(&w, &h);
    EXPECT_EQ(std::make_pair(4, 2), std::make_pair(w, h)) << "its own size until one is set";

    // The picture's own size, an enlargement and a reduction. The 2x1 case also needs row padding
    // in the BMP, 6 bytes stored as 8.
    const std::pair<int32_t, int32_t> sizes[] = {{4, 2}, {40, 20}, {2, 1}};
    for (auto [gw, gh] : sizes) {
        SCOPED_TRACE(std::to_string(gw) + "x" + std::to_string(gh));
        m_device.SetGrabSize(gw, gh);
        ASSERT_EQ(1, m_device.Grab());
        const SBmpHeader header = ReadBmpHeader(ReadBytes(m_grabFile));
        EXPECT_TRUE(header.valid);
        EXPECT_EQ(std::make_pair(gw, gh), std::make_pair(header.width, header.height));

        const uint8_t* rgb = nullptr;
        ASSERT_EQ(1, m_device.GetLastFrame(&w, &h, &rgb));
        const uint8_t* left = rgb;
        // Last pixel of the top row, 117 bytes in at width 40. The colour limits are loose so that
        // scaling may blend red and blue a little.
        const uint8_t* right = rgb + (gw - 1) * 3;
        EXPECT_GT(left[0], 200);
        EXPECT_LT(left[2], 60);
        EXPECT_LT(right[0], 60);
        EXPECT_GT(right[2], 200);
    }
    EXPECT_TRUE(m_lines.empty());
}

TEST_F(PictureFileTest, AFileThatIsNoPictureFailsTheGrabOnceAndKeepsTheLastGrab) {
    const std::string picture = m_dir / "still.png";
    WritePicture(picture);
    Open(picture);
    ASSERT_EQ(1, m_device.Grab());
    const std::vector<uint8_t> good = ReadBytes(m_grabFile);

    const struct {
        const char* what;
        const char* content; // nullptr: the file is removed
    } cases[] = {
        {"text", "this is not a picture\n"},
        {"truncated PNG", "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"},
        {"missing", nullptr},
    };
    // Each case starts after a successful grab, so its first failure is a new one and must be
    // reported again. The content is streamed as a C string, which stops at the first zero byte,
    // so the truncated PNG is just the 8 signature bytes.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        m_lines.clear();
        std::filesystem::remove(picture);
        if (c.content)
            std::ofstream(picture, std::ios::binary) << c.content;
        EXPECT_EQ(0, m_device.Grab());
        EXPECT_EQ(0, m_device.Grab());
        EXPECT_EQ(DevError::BadPicture, m_device.LastError());
        ASSERT_EQ(1u, m_lines.size()) << "a repeating failure is reported once";
        EXPECT_NE(std::string::npos, m_lines[0].find(picture)) << m_lines[0];
        EXPECT_EQ(good, ReadBytes(m_grabFile));

        WritePicture(picture); // the picture is back: grabs work again
        EXPECT_EQ(1, m_device.Grab());
        EXPECT_EQ(DevError::None, m_device.LastError());
    }
}

} // namespace
