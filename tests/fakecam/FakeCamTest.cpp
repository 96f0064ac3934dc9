// SPDX-License-Identifier: GPL-3.0-or-later
// The stand-in camera is faithful: real V4L2 programs (v4l2-ctl, ffmpeg,
// fswebcam) capture its bars, in both hook modes, with the bytes and
// colours a camera of that format would give, at its frame rate; its
// controls, listing and faults look to them as a driver's do.
#include "FakeCamRun.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>

#include <array>
#include <fstream>
#include <linux/videodev2.h>
#include <string>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs a program with the stand-in preloaded and the FAKECAM_ settings given
// ("NAME=value"), its standard output and error together.
SProgramRun RunWithCamera(std::vector<std::string> args, const std::vector<std::string>& settings) {
    return RunWithFakeCam(std::move(args), settings, true);
}

std::vector<std::string> ReadLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The 75 % bars, left to right: white, yellow, cyan, green, magenta, red,
// blue, black.
struct SBarLevels {
    std::array<int, 8> y, cb, cr;
};
const SBarLevels kBt601Limited = {{180, 162, 131, 112, 84, 65, 35, 16},
                                  {128, 44, 156, 72, 184, 100, 212, 128},
                                  {128, 142, 44, 58, 198, 212, 114, 128}};
const SBarLevels kBt709Limited = {{180, 168, 145, 133, 63, 51, 28, 16},
                                  {128, 44, 147, 63, 193, 109, 212, 128},
                                  {128, 136, 44, 52, 204, 212, 120, 128}};
const SBarLevels kBt601Full = {{191, 169, 134, 112, 79, 57, 22, 0},
                               {128, 32, 160, 65, 191, 96, 224, 128},
                               {128, 144, 32, 48, 208, 224, 112, 128}};
// R'G'B' of the bars: 191 where the colour has the primary, else 0.
const int kBarRgb[8][3] = {{191, 191, 191}, {191, 191, 0}, {0, 191, 191}, {0, 191, 0},
                           {191, 0, 191},   {191, 0, 0},   {0, 0, 191},   {0, 0, 0}};

constexpr int kWidth = 640, kHeight = 480;
constexpr int kBarRow = 100;  // a row through the bars
constexpr int kBandRow = 470; // a row through the counter band (the lowest 30 rows)

int BarCentre(int bar) {
    return bar * kWidth / 8 + kWidth / 16;
}

// Y, Cb, Cr (or R, G, B) of pixel (x, y) of a raw 640x480 frame.
std::array<int, 3> Pixel(uint32_t fourcc, const uint8_t* f, int x, int y) {
    const int w = kWidth, h = kHeight, pair = x & ~1;
    const uint8_t* luma = f + y * w;
    const uint8_t* chroma = f + w * h;
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV: {
        const uint8_t* p = f + (y * w + pair) * 2;
        return {p[(x & 1) * 2], p[1], p[3]};
    }
    case V4L2_PIX_FMT_UYVY: {
        const uint8_t* p = f + (y * w + pair) * 2;
        return {p[1 + (x & 1) * 2], p[0], p[2]};
    }
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21: {
        const uint8_t* c = chroma + (y / 2) * w + pair;
        return fourcc == V4L2_PIX_FMT_NV12 ? std::array<int, 3>{luma[x], c[0], c[1]}
                                           : std::array<int, 3>{luma[x], c[1], c[0]};
    }
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420: {
        const int plane = (w / 2) * (h / 2), at = (y / 2) * (w / 2) + x / 2;
        const int u = chroma[at], v = chroma[plane + at];
        return fourcc == V4L2_PIX_FMT_YUV420 ? std::array<int, 3>{luma[x], u, v}
                                             : std::array<int, 3>{luma[x], v, u};
    }
    case V4L2_PIX_FMT_GREY:
        return {luma[x], 128, 128};
    case V4L2_PIX_FMT_RGB24: {
        const uint8_t* p = f + (y * w + x) * 3;
        return {p[0], p[1], p[2]};
    }
    default: { // BGR24
        const uint8_t* p = f + (y * w + x) * 3;
        return {p[2], p[1], p[0]};
    }
    }
}

size_t FrameSize(uint32_t fourcc) {
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
        return kWidth * kHeight * 2;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
        return kWidth * kHeight * 3;
    case V4L2_PIX_FMT_GREY:
        return kWidth * kHeight;
    default:
        return kWidth * kHeight * 3 / 2;
    }
}

// The frame number the band spells (white cells are ones).
int BandNumber(uint32_t fourcc, const uint8_t* f) {
    const bool rgb = fourcc == V4L2_PIX_FMT_RGB24 || fourcc == V4L2_PIX_FMT_BGR24;
    int n = 0;
    for (int cell = 0; cell < 16; ++cell) {
        const int x = cell * kWidth / 16 + kWidth / 32;
        n = n * 2 + (Pixel(fourcc, f, x, kBandRow)[rgb ? 1 : 0] > 128);
    }
    return n;
}

// Each bar's centre has exactly the levels (the raw bytes of a camera).
void ExpectBars(uint32_t fourcc, const uint8_t* f, const SBarLevels& levels,
                const std::string& what) {
    const bool rgb = fourcc == V4L2_PIX_FMT_RGB24 || fourcc == V4L2_PIX_FMT_BGR24;
    for (int bar = 0; bar < 8; ++bar) {
        const std::array<int, 3> p = Pixel(fourcc, f, BarCentre(bar), kBarRow);
        const std::array<int, 3> want =
            rgb ? std::array<int, 3>{kBarRgb[bar][0], kBarRgb[bar][1], kBarRgb[bar][2]}
            : fourcc == V4L2_PIX_FMT_GREY
                ? std::array<int, 3>{levels.y[bar], 128, 128}
                : std::array<int, 3>{levels.y[bar], levels.cb[bar], levels.cr[bar]};
        EXPECT_EQ(p, want) << what << ", bar " << bar;
    }
}

// Each bar's centre in a decoded RGB picture is within `tolerance` of want(bar).
template <typename Want>
void ExpectRgbBars(const std::string& path, int tolerance, Want want, const std::string& what) {
    int w = 0, h = 0, n = 0;
    unsigned char* rgb = stbi_load(path.c_str(), &w, &h, &n, 3);
    ASSERT_TRUE(rgb) << what << ": " << path << " is no picture";
    EXPECT_EQ(w, kWidth) << what;
    EXPECT_EQ(h, kHeight) << what;
    for (int bar = 0; bar < 8 && w == kWidth && h == kHeight; ++bar) {
        const unsigned char* p = rgb + (kBarRow * w + BarCentre(bar)) * 3;
        const std::array<int, 3> expected = want(bar);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(p[c], expected[c], tolerance)
                << what << ", bar " << bar << ", channel " << c;
    }
    stbi_image_free(rgb);
}

std::array<int, 3> BarRgb(int bar) {
    return {kBarRgb[bar][0], kBarRgb[bar][1], kBarRgb[bar][2]};
}

// What a converter that takes limited-range BT.601 for full range shows.
std::array<int, 3> LimitedReadAsFull(int bar) {
    const double y = kBt601Limited.y[bar], u = kBt601Limited.cb[bar] - 128.0,
                 v = kBt601Limited.cr[bar] - 128.0;
    auto clamp = [](double x) { return static_cast<int>(std::lround(std::clamp(x, 0.0, 255.0))); };
    return {clamp(y + 1.402 * v), clamp(y - 0.344136 * u - 0.714136 * v), clamp(y + 1.772 * u)};
}

const char* const kHookModes[] = {"HOOK=libc", "HOOK=syscall"};

class FakeCamTest : public ::testing::Test {
protected:
    CTempDir m_dir;
    std::string Path(const std::string& name) const { return m_dir.Path(name); }
};

// v4l2-ctl streams three frames of each raw format: the bytes are the bars,
// the band counts 0, 1, 2, and the frames come at the frame rate.
TEST_F(FakeCamTest, V4l2CtlStreamsEveryRawFormat) {
    struct SCase {
        const char* fourcc;
        uint32_t code;
    };
    const SCase cases[] = {
        {"YUYV", V4L2_PIX_FMT_YUYV},  {"UYVY", V4L2_PIX_FMT_UYVY},   {"NV12", V4L2_PIX_FMT_NV12},
        {"NV21", V4L2_PIX_FMT_NV21},  {"YU12", V4L2_PIX_FMT_YUV420}, {"YV12", V4L2_PIX_FMT_YVU420},
        {"RGB3", V4L2_PIX_FMT_RGB24}, {"BGR3", V4L2_PIX_FMT_BGR24},  {"GREY", V4L2_PIX_FMT_GREY}};
    for (const char* mode : kHookModes) {
        for (const SCase& c : cases) {
            const std::string what = std::string(c.fourcc) + " " + mode;
            const std::string out = Path(std::string(c.fourcc) + ".raw");
            const SProgramRun run = RunWithCamera(
                {"v4l2-ctl", "-d", "/dev/video0",
                 "--set-fmt-video=width=640,height=480,pixelformat=" + std::string(c.fourcc),
                 "--stream-mmap", "--stream-count=3", "--stream-to=" + out},
                {mode, "FORMATS=YUYV,UYVY,NV12,NV21,YU12,YV12,RGB3,BGR3,GREY,MJPG", "FPS=30"});
            ASSERT_EQ(run.status, 0) << what << "\n" << run.out;
            const std::string frames = CTempDir::ReadFile(out);
            const size_t size = FrameSize(c.code);
            ASSERT_EQ(frames.size(), 3 * size) << what;
            for (int k = 0; k < 3; ++k) {
                const auto* f = reinterpret_cast<const uint8_t*>(frames.data()) + k * size;
                ExpectBars(c.code, f, kBt601Limited, what + ", frame " + std::to_string(k));
                EXPECT_EQ(BandNumber(c.code, f), k) << what;
            }
            // Three frames at 30 a second: the third is due 100 ms after STREAMON.
            EXPECT_GE(run.seconds, 0.1) << what;
        }
    }
}

// The colorimetry fields are reported and the frames are encoded by them.
TEST_F(FakeCamTest, FramesFollowTheReportedColorimetry) {
    struct SCase {
        std::vector<std::string> settings;
        const char* encoding; // as v4l2-ctl prints the format
        const char* quantization;
        const SBarLevels* levels;
    } const cases[] = {
        {{}, "Default (maps to ITU-R 601)", "Default (maps to Limited Range)", &kBt601Limited},
        {{"YCBCR_ENC=709"}, "Rec. 709", "Default (maps to Limited Range)", &kBt709Limited},
        {{"COLORSPACE=rec709"},
         "Default (maps to Rec. 709)",
         "Default (maps to Limited Range)",
         &kBt709Limited},
        {{"QUANTIZATION=full"}, "Default (maps to ITU-R 601)", "Full Range", &kBt601Full},
        {{"COLORSPACE=jpeg"},
         "Default (maps to ITU-R 601)",
         "Default (maps to Full Range)",
         &kBt601Full},
    };
    for (const SCase& c : cases) {
        const std::string what = c.settings.empty() ? "defaults" : c.settings.front();
        const std::string out = Path("frame.raw");
        std::vector<std::string> settings = c.settings;
        settings.push_back("FORMATS=YUYV");
        const SProgramRun run =
            RunWithCamera({"v4l2-ctl", "--set-fmt-video=width=640,height=480", "--get-fmt-video",
                           "--stream-mmap", "--stream-count=1", "--stream-to=" + out},
                          settings);
        ASSERT_EQ(run.status, 0) << what << "\n" << run.out;
        EXPECT_NE(run.out.find(std::string("YCbCr/HSV Encoding: ") + c.encoding), std::string::npos)
            << what << "\n"
            << run.out;
        EXPECT_NE(run.out.find(std::string("Quantization      : ") + c.quantization),
                  std::string::npos)
            << what << "\n"
            << run.out;
        const std::string frame = CTempDir::ReadFile(out);
        ASSERT_EQ(frame.size(), FrameSize(V4L2_PIX_FMT_YUYV)) << what;
        ExpectBars(V4L2_PIX_FMT_YUYV, reinterpret_cast<const uint8_t*>(frame.data()), *c.levels,
                   what);
    }
}

// ffmpeg takes the raw YUYV bytes as they are, and an MJPEG frame (with its
// counter) as the camera sent it; its own conversion to RGB is within 2.
TEST_F(FakeCamTest, FfmpegCapturesRawAndMjpeg) {
    for (const char* mode : kHookModes) {
        const std::string raw = Path("ffmpeg.yuv"), rgb = Path("ffmpeg.png"),
                          jpeg = Path("ffmpeg.jpg");
        SProgramRun run = RunWithCamera({"ffmpeg",      "-nostdin",    "-loglevel", "error",
                                         "-y",          "-f",          "v4l2",      "-input_format",
                                         "yuyv422",     "-video_size", "640x480",   "-i",
                                         "/dev/video0", "-frames:v",   "2",         "-c:v",
                                         "rawvideo",    "-f",          "rawvideo",  raw},
                                        {mode});
        ASSERT_EQ(run.status, 0) << mode << "\n" << run.out;
        const std::string frames = CTempDir::ReadFile(raw);
        ASSERT_EQ(frames.size(), 2 * FrameSize(V4L2_PIX_FMT_YUYV)) << mode;
        const auto* second =
            reinterpret_cast<const uint8_t*>(frames.data()) + FrameSize(V4L2_PIX_FMT_YUYV);
        ExpectBars(V4L2_PIX_FMT_YUYV, second, kBt601Limited, mode);
        EXPECT_EQ(BandNumber(V4L2_PIX_FMT_YUYV, second),
                  BandNumber(V4L2_PIX_FMT_YUYV, second - FrameSize(V4L2_PIX_FMT_YUYV)) + 1);

        run = RunWithCamera({"ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "v4l2",
                             "-input_format", "yuyv422", "-video_size", "640x480", "-i",
                             "/dev/video0", "-frames:v", "1", rgb},
                            {mode});
        ASSERT_EQ(run.status, 0) << mode << "\n" << run.out;
        ExpectRgbBars(rgb, 2, BarRgb, std::string("ffmpeg YUYV to RGB ") + mode);

        run = RunWithCamera({"ffmpeg",      "-nostdin",    "-loglevel", "error",
                             "-y",          "-f",          "v4l2",      "-input_format",
                             "mjpeg",       "-video_size", "640x480",   "-i",
                             "/dev/video0", "-frames:v",   "1",         "-c:v",
                             "copy",        "-f",          "mjpeg",     jpeg},
                            {mode});
        ASSERT_EQ(run.status, 0) << mode << "\n" << run.out;
        EXPECT_NE(CTempDir::ReadFile(jpeg).find("fakecam frame 0"), std::string::npos) << mode;
        ExpectRgbBars(jpeg, 2, BarRgb, std::string("ffmpeg MJPEG ") + mode);
    }
}

// fswebcam decodes MJPEG and takes RGB24 as it is; its YUYV conversion
// takes the range as full, which the bars show.
TEST_F(FakeCamTest, FswebcamCaptures) {
    struct SCase {
        const char* palette;
        std::array<int, 3> (*want)(int);
    } const cases[] = {{"MJPEG", BarRgb}, {"RGB24", BarRgb}, {"YUYV", LimitedReadAsFull}};
    for (const char* mode : kHookModes) {
        for (const SCase& c : cases) {
            const std::string what = std::string(c.palette) + " " + mode;
            const std::string out = Path("fswebcam.png");
            unlink(out.c_str());
            const SProgramRun run =
                RunWithCamera({"fswebcam", "-q", "-d", "/dev/video0", "-r", "640x480", "-p",
                               c.palette, "--no-banner", "-S", "2", "--png", "0", out},
                              {mode, "FORMATS=YUYV,RGB3,MJPG"});
            ASSERT_EQ(run.status, 0) << what << "\n" << run.out;
            ExpectRgbBars(out, 2, c.want, "fswebcam " + what);
        }
    }
}

// Listing: the node in /dev, its stable names, its formats, sizes and rates.
TEST_F(FakeCamTest, ListsLikeACamera) {
    SProgramRun run = RunWithCamera({"v4l2-ctl", "--list-devices"}, {"CARD=Porch Camera"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Porch Camera (usb-0000:00:14.0-1):\n\t/dev/video0"), std::string::npos)
        << run.out;

    run = RunWithCamera({"readlink", "/dev/v4l/by-id/usb-Fakecam_Camera_FC0001-video-index0"}, {});
    EXPECT_EQ(run.out, "../../video0\n");
    run = RunWithCamera({"ls", "/dev/v4l/by-path"}, {"LINKS=by-path/platform-cam-video-index0"});
    EXPECT_EQ(run.out, "platform-cam-video-index0\n");

    run = RunWithCamera({"v4l2-ctl", "--list-formats-ext"},
                        {"FORMATS=MJPG,NV12", "SIZES=320x240,1280x720", "FPS=25,5"});
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* line : {"[0]: 'MJPG' (Motion-JPEG, compressed)", "[1]: 'NV12' (Y/UV 4:2:0)",
                             "Size: Discrete 1280x720", "Interval: Discrete 0.040s (25.000 fps)",
                             "Interval: Discrete 0.200s (5.000 fps)"})
        EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;

    // A stepwise camera gives the nearest size on its grid.
    run = RunWithCamera({"v4l2-ctl", "--list-framesizes=YUYV",
                         "--set-fmt-video=width=333,height=250", "--get-fmt-video"},
                        {"SIZES=160x120-1920x1080/16x8"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("Size: Stepwise 160x120 - 1920x1080 with step 16/8"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("Width/Height      : 336/248"), std::string::npos) << run.out;
}

// Controls: initial values, sets counted in the log, an inactive control
// refused while its automatic is on.
TEST_F(FakeCamTest, ControlsAreLogged) {
    const std::string log = Path("controls.log");
    SProgramRun run = RunWithCamera({"v4l2-ctl", "--get-ctrl=brightness,contrast"},
                                    {"CONTROL_VALUES=brightness=40,contrast=200"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, "brightness: 40\ncontrast: 200\n");

    run = RunWithCamera({"v4l2-ctl", "-c", "brightness=300,gain=7"}, {"CONTROL_LOG=" + log});
    EXPECT_EQ(run.status, 0) << run.out;
    run = RunWithCamera({"v4l2-ctl", "-c", "exposure_time_absolute=100"}, {"CONTROL_LOG=" + log});
    EXPECT_NE(run.status, 0) << run.out;
    run = RunWithCamera({"v4l2-ctl", "-c", "auto_exposure=1", "-c", "exposure_time_absolute=100",
                         "--get-ctrl=exposure_time_absolute"},
                        {"CONTROL_LOG=" + log});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("exposure_time_absolute: 100"), std::string::npos) << run.out;

    const std::vector<std::string> lines = ReadLines(log);
    ASSERT_EQ(lines.size(), 5u);
    // v4l2-ctl sets user controls with S_CTRL, camera controls with S_EXT_CTRLS.
    EXPECT_EQ(lines[0], "S_CTRL brightness 300 ok");
    EXPECT_EQ(lines[1], "S_CTRL gain 7 ok");
    EXPECT_EQ(lines[2], "S_EXT_CTRLS exposure_time_absolute 100 EIO");
    EXPECT_EQ(lines[3], "S_EXT_CTRLS auto_exposure 1 ok");
    EXPECT_EQ(lines[4], "S_EXT_CTRLS exposure_time_absolute 100 ok");

    run = RunWithCamera({"v4l2-ctl", "--get-ctrl=brightness"}, {"CONTROLS=contrast,gain"});
    EXPECT_NE(run.status, 0) << run.out;
}

// The faults, as a program meets them.
TEST_F(FakeCamTest, FaultsLookLikeADriversOwn) {
    const std::string out = Path("frames.raw");
    const std::vector<std::string> stream = {
        "v4l2-ctl", "--set-fmt-video=width=640,height=480,pixelformat=YUYV", "--stream-mmap",
        "--stream-count=5", "--stream-to=" + out};
    struct SCase {
        const char* name;
        std::vector<std::string> settings;
        std::vector<std::string> args;
        bool fails;
        const char* says;
    } const cases[] = {
        {"missing",
         {"FAULT=missing"},
         {"v4l2-ctl", "--all"},
         true,
         "Cannot open device /dev/video0"},
        {"denied", {"FAULT=denied"}, {"v4l2-ctl", "--all"}, true, "Permission denied"},
        {"busy", {"FAULT=busy"}, stream, true, "Device or resource busy"},
        {"zero bytesperline",
         {"FAULT=zero-bpl"},
         {"v4l2-ctl", "--get-fmt-video"},
         false,
         "Bytes per Line    : 0\n"},
        {"refused size",
         {"REFUSE_SIZE=1280x720"},
         {"v4l2-ctl", "--list-framesizes=YUYV", "--set-fmt-video=width=1280,height=720",
          "--get-fmt-video"},
         false,
         "Width/Height      : 640/480"},
        {"unplugged", {"UNPLUG_AFTER=3"}, stream, false, "VIDIOC_DQBUF: failed: No such device"},
    };
    for (const SCase& c : cases) {
        unlink(out.c_str());
        const SProgramRun run = RunWithCamera(c.args, c.settings);
        EXPECT_EQ(run.status != 0, c.fails) << c.name << "\n" << run.out;
        EXPECT_NE(run.out.find(c.says), std::string::npos) << c.name << "\n" << run.out;
    }
    // The refused size is still listed; the unplugged camera gave its three frames.
    EXPECT_EQ(CTempDir::ReadFile(out).size(), 3 * FrameSize(V4L2_PIX_FMT_YUYV));
    const SProgramRun listed =
        RunWithCamera({"v4l2-ctl", "--list-framesizes=YUYV"}, {"REFUSE_SIZE=1280x720"});
    EXPECT_NE(listed.out.find("Size: Discrete 1280x720"), std::string::npos) << listed.out;

    // Short buffers: each frame is half the image.
    SProgramRun run = RunWithCamera(stream, {"FAULT=short-buffer"});
    ASSERT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(CTempDir::ReadFile(out).size(), 5 * FrameSize(V4L2_PIX_FMT_YUYV) / 2);

    // Frames flagged as errors reach ffmpeg as corrupted.
    run = RunWithCamera({"ffmpeg", "-nostdin", "-loglevel", "warning", "-y", "-f", "v4l2",
                         "-input_format", "yuyv422", "-video_size", "640x480", "-i", "/dev/video0",
                         "-frames:v", "4", "-f", "null", "-"},
                        {"ERROR_FRAMES=2"});
    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_NE(run.out.find("corrupted data"), std::string::npos) << run.out;
}

// The hook modes: a program that opens and asks the camera through raw
// system calls (as libv4l2 does) finds it only when syscall() is hooked.
TEST_F(FakeCamTest, SyscallModeServesRawSystemCalls) {
    const std::string script =
        "import ctypes, os\n"
        "libc = ctypes.CDLL(None, use_errno=True)\n"
        "libc.syscall.restype = ctypes.c_long\n"
        "fd = libc.syscall(" +
        std::to_string(SYS_openat) +
        ", -100, b'/dev/video0', os.O_RDWR)\n"
        "if fd < 0:\n"
        "    print('open:', os.strerror(ctypes.get_errno())); raise SystemExit(1)\n"
        "cap = ctypes.create_string_buffer(104)\n"
        "r = libc.syscall(" +
        std::to_string(SYS_ioctl) + ", fd, " + std::to_string(VIDIOC_QUERYCAP) +
        ", cap)\n"
        "print(r, cap.raw[16:48].rstrip(b'\\0').decode())\n";
    SProgramRun run = RunWithCamera({"python3", "-c", script}, {"HOOK=libc"});
    EXPECT_EQ(run.out, "open: No such file or directory\n");
    run = RunWithCamera({"python3", "-c", script}, {"HOOK=syscall"});
    EXPECT_EQ(run.out, "0 Fakecam Camera\n");
}

// Nothing but the node is touched: other paths and descriptors behave as
// without the stand-in.
TEST_F(FakeCamTest, OtherPathsAreLeftAlone) {
    const std::string file = Path("plain.txt");
    std::ofstream(file) << "plain\n";
    SProgramRun run = RunWithCamera({"cat", file}, {"NODE=/dev/video3"});
    EXPECT_EQ(run.out, "plain\n");
    run = RunWithCamera({"ls", "/dev/video0"}, {"NODE=/dev/video3"});
    EXPECT_NE(run.status, 0) << run.out;
    run = RunWithCamera({"ls", "-l", "/dev/video3"}, {"NODE=/dev/video3"});
    EXPECT_EQ(run.out.rfind("crw-rw---- 1 root video 81, 3 ", 0), 0u) << run.out;
}

} // namespace
