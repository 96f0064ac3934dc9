// SPDX-License-Identifier: GPL-3.0-or-later
// fakecam: a V4L2 camera for tests, as an LD_PRELOAD library that real
// programs take for a camera. It hooks the libc functions a V4L2 program
// calls (open, close, ioctl, mmap, munmap, poll, select, read, dup, the stat
// family, access, readlink, opendir/readdir of /dev) and, in the "syscall"
// hook mode, also syscall() for programs that reach the device through raw
// system calls. Nothing is changed for any other path or descriptor.
//
//   LD_PRELOAD=build/tests/fakecam/libfakecam.so v4l2-ctl --all
//
// Settings (environment, read once at the first call):
//   FAKECAM_NODE           device node (/dev/video0)
//   FAKECAM_CARD           card name ("Fakecam Camera")
//   FAKECAM_LINKS          stable names under /dev/v4l, comma-separated
//                          ("by-id/usb-Fakecam_Camera_FC0001-video-index0,
//                           by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0";
//                          empty: none)
//   FAKECAM_FORMATS        YUYV,UYVY,NV12,NV21,YU12,YV12,RGB3,BGR3,GREY,MJPG,JPEG
//                          (the four-character codes; YUYV,MJPG); the first is
//                          the default format
//   FAKECAM_SIZES          discrete "640x480,1280x720" or stepwise
//                          "160x120-1920x1080/16x8" (640x480,1280x720,1920x1080)
//   FAKECAM_FPS            frame rates offered, the first the default (30,15)
//   FAKECAM_COLORSPACE     default|smpte170m|rec709|srgb|jpeg (srgb)
//   FAKECAM_YCBCR_ENC      default|601|709 (default, which srgb maps to 601)
//   FAKECAM_QUANTIZATION   default|full|limited (default: limited for the YUV
//                          and GREY formats, full for RGB and the jpeg colorspace)
//                          The frames are encoded as these fields say.
//   FAKECAM_CONTROLS       the controls offered, by v4l2-ctl's names (all;
//                          "none"): brightness contrast saturation hue
//                          white_balance_automatic gain power_line_frequency
//                          white_balance_temperature sharpness
//                          backlight_compensation auto_exposure
//                          exposure_time_absolute exposure_dynamic_framerate
//                          focus_absolute focus_automatic_continuous
//   FAKECAM_CONTROL_VALUES initial values, "brightness=40,contrast=200" (as
//                          another tool left them)
//   FAKECAM_CONTROL_LOG    file to which each control a program sets is
//                          appended: "S_CTRL brightness 40 ok" or
//                          "S_EXT_CTRLS auto_exposure 1 ok" (or the errno name)
//   FAKECAM_HOOK           libc (only the libc functions, as a compatibility
//                          layer does) | syscall (also syscall()) (libc)
//   FAKECAM_FAULT          comma-separated faults:
//                            busy          EBUSY at S_FMT, REQBUFS and STREAMON,
//                                          as when another program streams
//                            missing       no node at all
//                            denied        EACCES at open
//                            zero-bpl      bytesperline 0 in the format
//                            short-buffer  buffers (and frames) half the
//                                          image size; a guard page follows
//                                          every mapping, so reading past the
//                                          buffer faults
//   FAKECAM_REFUSE_SIZE    WxH: a size the camera lists but S_FMT replaces
//   FAKECAM_ERROR_FRAMES   N: every Nth frame carries V4L2_BUF_FLAG_ERROR and
//                          its lower half is zeroes (a JPEG is cut in half)
//   FAKECAM_UNPLUG_AFTER   N: the camera is unplugged after N frames: every
//                          ioctl on an open descriptor fails with ENODEV, poll
//                          gives POLLERR|POLLHUP, the node is gone
//   FAKECAM_REPLUG_MS      M: an unplugged camera comes back M ms later (as a
//                          new device: default format and control values)
//
// Frames: eight vertical 75 % colour bars (white, yellow, cyan, green,
// magenta, red, blue, black; R'G'B' 191 or 0) over the upper part, encoded
// for the format's colorimetry (BT.601 limited range by default: Y 180 162
// 131 112 84 65 35 16, Cb 128 44 156 72 184 100 212 128, Cr 128 142 44 58
// 198 212 114 128), and below them a band of 16 cells that spells the frame's
// sequence number (low 16 bits, most significant first; white = 1, black = 0,
// 100 % levels). MJPEG/JPEG frames are the RGB bars (band black) encoded once
// by TurboJPEG (4:2:2, quality 90, full range) with a COM segment
// "fakecam frame N" after the JFIF header. A frame becomes ready every frame
// interval after STREAMON (CLOCK_MONOTONIC); frames that find no queued
// buffer are dropped, as a driver drops them, and still count in the
// sequence. poll, ppoll and select wait for the next frame as a driver's poll
// would; epoll and pselect are not hooked.
//
// Buffers: V4L2_MEMORY_MMAP (memfd memory; a mapping outlives REQBUFS 0 and
// close, as orphaned buffers do). The descriptor is a memfd too, so dup,
// fcntl and fstat's own fields behave; fstat reports the character device.
// glibc resolves realpath() internally, so a stable name is resolved with
// readlink. The node's controls change no pixel.
#undef _FORTIFY_SOURCE
#undef _FILE_OFFSET_BITS

#include <linux/videodev2.h>
#include <turbojpeg.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/select.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------- real calls

template <typename F> F RealFunction(const char* pszName) {
    // RTLD_NEXT asks the loader for the next definition after this library, which is libc's own
    // function. A plain call to the same name would land in the hook again and recurse without
    // end.
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, pszName));
}
// Declares real_NAME as a function-local static, so the lookup runs once, at the first pass
// through that line, and its initialisation is thread-safe. The pointer's type comes from the libc
// header's declaration, so a hook with a different signature fails to compile instead of calling
// wrongly.
#define REAL(name) static const auto real_##name = RealFunction<decltype(&::name)>(#name)

// The Real* wrappers serve the code inside this library. Using them keeps its own file work out of
// the hooks further down, which would classify the path or descriptor again.
int RealOpen(const char* path, int flags, mode_t mode) {
    REAL(open);
    return real_open(path, flags, mode);
}
int RealClose(int fd) {
    REAL(close);
    return real_close(fd);
}
void* RealMmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    REAL(mmap);
    return real_mmap(addr, length, prot, flags, fd, offset);
}
// FreeBuffers and UnmapBuffer call this while they hold g_lock. The hooked munmap would go to
// UnmapBuffer as soon as one mapping is listed and lock the same non-recursive mutex a second
// time, which hangs the thread.
int RealMunmap(void* addr, size_t length) {
    REAL(munmap);
    return real_munmap(addr, length);
}
int RealFstat(int fd, struct stat* st) {
    REAL(fstat);
    return real_fstat(fd, st);
}

// Sets errno and returns -1, so that a hook can end with "return Fail(EINVAL)" and look to its
// caller like a failed libc call. It suits the functions returning int or ssize_t; mmap needs
// MAP_FAILED instead.
int Fail(int err) {
    errno = err;
    return -1;
}

// Frame times, poll deadlines, the replug delay and the buffers' timestamps all use this one
// clock. It doesn't jump when the wall clock is set, and it matches
// V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC in the buffer flags.
int64_t NowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

// The wake-up time is absolute, so a wait restarted after a signal still ends at the same moment
// instead of starting over. clock_nanosleep returns the error number itself, hence the comparison
// with EINTR and not with errno. A time already past returns at once.
void SleepUntil(int64_t ns) {
    timespec ts{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

// ------------------------------------------------------------------- config

std::vector<std::string> Split(const std::string& s, char sep) {
    // Pieces are trimmed of blanks and empty ones are dropped: " a, ,b" gives "a" and "b", and an
    // empty string gives an empty list. Callers that need at least one entry have to add a default
    // themselves.
    std::vector<std::string> parts;
    size_t start = 0;
    // The last piece ends at s.size(), which makes start s.size() + 1 and ends the loop. The <= is
    // harmless for an empty string: it makes one pass and finds an empty piece.
    while (start <= s.size()) {
        size_t end = s.find(sep, start);
        if (end == std::string::npos)
            end = s.size();
        std::string part = s.substr(start, end - start);
        part.erase(0, part.find_first_not_of(" \t\n"));
        // For a piece of blanks alone the line before has already erased everything,
        // find_last_not_of gives npos, and npos + 1 wraps to 0, so the erase works on an empty
        // string.
        part.erase(part.find_last_not_of(" \t\n") + 1);
        if (!part.empty())
            parts.push_back(part);
        start = end + 1;
    }
    return parts;
}

// A variable that is set but empty returns "" and not the fallback. That difference is what lets
// FAKECAM_LINKS= switch the links off, while leaving it unset keeps the default ones.
std::string Env(const char* name, const char* fallback) {
    const char* v = std::getenv(name);
    return v ? v : fallback;
}

struct SSize {
    uint32_t w, h;
};

// One row of the control table. SConfig::controls keeps pointers to these rows, so they must live
// as long as the process, as the static table does.
struct SControlDef {
    const char* name; // v4l2-ctl's name
    const char* title;
    uint32_t id;
    uint32_t type;
    // For a menu control, minimum and maximum are the first and last index into menu. CheckControl
    // rounds to minimum plus whole steps, so step must not be 0.
    int32_t minimum, maximum, step, def;
    const char* const* menu; // names by index; nullptr entries are skipped
};

// A menu array needs an entry for each index up to its control's maximum, because the value is
// used as an index once it has passed the range check: maximum 2 here means three entries.
const char* const kPowerLine[] = {"Disabled", "50 Hz", "60 Hz"};
// The empty places keep the indexes equal to the V4L2 values, 1 for manual and 3 for aperture
// priority. Values 0 and 2 are within the range but get EINVAL, both when set and in
// VIDIOC_QUERYMENU.
const char* const kAutoExposure[] = {nullptr, "Manual Mode", nullptr, "Aperture Priority Mode"};

// The order of rows doesn't matter to programs, since NextControl enumerates by id. By default the
// three automatic controls are on, so white_balance_temperature, exposure_time_absolute and
// focus_absolute start inactive and refuse to be set until their automatic is switched off.
const SControlDef kControls[] = {
    {"brightness", "Brightness", V4L2_CID_BRIGHTNESS, V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 128,
     nullptr},
    {"contrast", "Contrast", V4L2_CID_CONTRAST, V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 128, nullptr},
    {"saturation", "Saturation", V4L2_CID_SATURATION, V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 128,
     nullptr},
    {"hue", "Hue", V4L2_CID_HUE, V4L2_CTRL_TYPE_INTEGER, -180, 180, 1, 0, nullptr},
    {"white_balance_automatic", "White Balance, Automatic", V4L2_CID_AUTO_WHITE_BALANCE,
     V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, nullptr},
    {"gain", "Gain", V4L2_CID_GAIN, V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 0, nullptr},
    {"power_line_frequency", "Power Line Frequency", V4L2_CID_POWER_LINE_FREQUENCY,
     V4L2_CTRL_TYPE_MENU, 0, 2, 1, 2, kPowerLine},
    {"white_balance_temperature", "White Balance Temperature", V4L2_CID_WHITE_BALANCE_TEMPERATURE,
     V4L2_CTRL_TYPE_INTEGER, 2000, 6500, 1, 4000, nullptr},
    {"sharpness", "Sharpness", V4L2_CID_SHARPNESS, V4L2_CTRL_TYPE_INTEGER, 0, 255, 1, 128, nullptr},
    {"backlight_compensation", "Backlight Compensation", V4L2_CID_BACKLIGHT_COMPENSATION,
     V4L2_CTRL_TYPE_INTEGER, 0, 1, 1, 0, nullptr},
    {"auto_exposure", "Auto Exposure", V4L2_CID_EXPOSURE_AUTO, V4L2_CTRL_TYPE_MENU, 0, 3, 1, 3,
     kAutoExposure},
    {"exposure_time_absolute", "Exposure Time, Absolute", V4L2_CID_EXPOSURE_ABSOLUTE,
     V4L2_CTRL_TYPE_INTEGER, 3, 2047, 1, 250, nullptr},
    {"exposure_dynamic_framerate", "Exposure, Dynamic Framerate", V4L2_CID_EXPOSURE_AUTO_PRIORITY,
     V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 0, nullptr},
    {"focus_absolute", "Focus, Absolute", V4L2_CID_FOCUS_ABSOLUTE, V4L2_CTRL_TYPE_INTEGER, 0, 250,
     5, 0, nullptr},
    {"focus_automatic_continuous", "Focus, Automatic Continuous", V4L2_CID_FOCUS_AUTO,
     V4L2_CTRL_TYPE_BOOLEAN, 0, 1, 1, 1, nullptr},
};

// What the rest of the code needs to know of a pixel format. PreparePictures and PaintFrame branch
// on compressed; yuv decides the default quantization in Colorimetry.
struct SFormatDef {
    uint32_t fourcc;
    const char* description; // the kernel's
    bool yuv;
    bool compressed;
};

// A new raw format needs more than a row here. NaturalBpl, ImageSize and PaintRows treat a code
// they don't list as a single plane of one luma byte per pixel.
const SFormatDef kFormats[] = {
    {V4L2_PIX_FMT_YUYV, "YUYV 4:2:2", true, false},
    {V4L2_PIX_FMT_UYVY, "UYVY 4:2:2", true, false},
    {V4L2_PIX_FMT_NV12, "Y/UV 4:2:0", true, false},
    {V4L2_PIX_FMT_NV21, "Y/VU 4:2:0", true, false},
    {V4L2_PIX_FMT_YUV420, "Planar YUV 4:2:0", true, false},
    {V4L2_PIX_FMT_YVU420, "Planar YVU 4:2:0", true, false},
    {V4L2_PIX_FMT_RGB24, "24-bit RGB 8-8-8", false, false},
    {V4L2_PIX_FMT_BGR24, "24-bit BGR 8-8-8", false, false},
    {V4L2_PIX_FMT_GREY, "8-bit Greyscale", true, false},
    {V4L2_PIX_FMT_MJPEG, "Motion-JPEG", false, true},
    {V4L2_PIX_FMT_JPEG, "JFIF JPEG", false, true},
};

// Gives nullptr for a code not in the table, including the 0 that FourCC returns for a malformed
// name. Code that looks up SDevice::fourcc uses the result unchecked, which holds because
// LoadConfig admits known formats alone and S_FMT picks from that list.
const SFormatDef* FindFormat(uint32_t fourcc) {
    for (const SFormatDef& f : kFormats)
        if (f.fourcc == fourcc)
            return &f;
    return nullptr;
}

// Filled by LoadConfig at the first use and not changed afterwards. That is why Classify,
// FindControl and others may read it without holding g_lock, unlike the rest of SDevice.
struct SConfig {
    std::string node;
    std::string nodeName; // "video0"
    // Taken from the digits of the node name and used wherever the device number shows: st_rdev,
    // the sysfs uevent path and text, and the bus_info string.
    unsigned minor = 0;
    std::string card;
    std::vector<std::string> links; // "by-id/NAME"
    // Holds at least one entry after LoadConfig, and so does fps; the first entry of each is the
    // default that ResetDevice takes with front().
    std::vector<uint32_t> formats;
    // Stays empty when stepwise is set. Code must look at stepwise first and use either this list
    // or stepMin, stepMax and step.
    std::vector<SSize> sizes;
    bool stepwise = false;
    SSize stepMin{}, stepMax{}, step{};
    std::vector<uint32_t> fps;
    uint32_t colorspace = V4L2_COLORSPACE_SRGB;
    uint32_t ycbcrEnc = V4L2_YCBCR_ENC_DEFAULT;
    uint32_t quantization = V4L2_QUANTIZATION_DEFAULT;
    std::vector<const SControlDef*> controls;
    // Keyed by control id. ResetDevice stores these numbers as they were written, without the
    // clamping and rounding of CheckControl.
    std::map<uint32_t, int32_t> initialValues;
    std::string controlLog;
    bool hookSyscall = false;
    bool busy = false, missing = false, denied = false, zeroBpl = false, shortBuffer = false;
    // 0x0 stands for no refused size.
    SSize refuse{0, 0};
    // 0 switches error frames off; PaintFrame tests it before using it as a divisor.
    uint32_t errorEvery = 0;
    // 0 means the camera isn't unplugged.
    uint64_t unplugAfter = 0;
    // A negative value means that an unplugged camera stays away. 0 is a valid delay: the camera
    // is back at the next check.
    int64_t replugNs = -1;
};

// The %c at the end catches leftovers: "640x480" converts two fields and passes, "640x480p"
// converts three and is refused. On failure the caller's size is left as it was.
bool ParseSize(const std::string& s, SSize& size) {
    unsigned w = 0, h = 0;
    char tail = 0;
    if (std::sscanf(s.c_str(), "%ux%u%c", &w, &h, &tail) != 2 || w == 0 || h == 0 || w > 8192 ||
        h > 8192)
        return false;
    // Clearing the lowest bit rounds down to even, so 641x481 becomes 640x480.
    size = {w & ~1u, h & ~1u}; // the 4:2:x formats need even sizes
    return true;
}

// Needs exactly four characters. 0 matches no entry in kFormats, so the caller reports the name as
// unknown.
uint32_t FourCC(const std::string& s) {
    if (s.size() != 4)
        return 0;
    return v4l2_fourcc(s[0], s[1], s[2], s[3]);
}

// Sends the line with a single write to descriptor 2. write is not one of the hooked functions, so
// this can run inside a hooked call, and even while the configuration is still being loaded.
void Warn(const std::string& line) {
    const std::string text = "fakecam: " + line + "\n";
    [[maybe_unused]] ssize_t n = ::write(STDERR_FILENO, text.data(), text.size());
}

// Runs inside the initialiser of Device()'s static. Nothing called from here may reach Device()
// again, as a hooked open or stat would through Classify: entering a static's initialiser
// recursively is undefined. Bad settings are reported or replaced by defaults and don't stop the
// program.
SConfig LoadConfig() {
    SConfig c;
    c.node = Env("FAKECAM_NODE", "/dev/video0");
    // Without a slash rfind gives npos, and npos + 1 is 0, so the whole string is taken as the
    // name.
    c.nodeName = c.node.substr(c.node.rfind('/') + 1);
    // "video2" sets minor to 2; a name of another shape leaves it at 0.
    std::sscanf(c.nodeName.c_str(), "video%u", &c.minor);
    c.card = Env("FAKECAM_CARD", "Fakecam Camera");
    c.links = Split(Env("FAKECAM_LINKS", "by-id/usb-Fakecam_Camera_FC0001-video-index0,"
                                         "by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0"),
                    ',');
    for (const std::string& f : Split(Env("FAKECAM_FORMATS", "YUYV,MJPG"), ',')) {
        // These longer names are accepted next to the codes. With five letters they would fail
        // FourCC's length test.
        const uint32_t fourcc = FourCC(f == "RGB24"   ? "RGB3"
                                       : f == "BGR24" ? "BGR3"
                                       : f == "MJPEG" ? "MJPG"
                                                      : f);
        if (FindFormat(fourcc))
            c.formats.push_back(fourcc);
        else
            Warn("unknown format " + f);
    }
    // Keeps the promise that formats.front() exists, which ResetDevice and TryFormat rely on.
    if (c.formats.empty())
        c.formats.push_back(V4L2_PIX_FMT_YUYV);
    const std::string sizes = Env("FAKECAM_SIZES", "640x480,1280x720,1920x1080");
    unsigned w0, h0, w1, h1, sw, sh;
    // All six numbers have to be read for the stepwise form. "640x480,1280x720" stops at the comma
    // after two and falls to the list below. A step of at least 2 stays above 0 after the rounding
    // to even, and TryFormat divides by it.
    if (std::sscanf(sizes.c_str(), "%ux%u-%ux%u/%ux%u", &w0, &h0, &w1, &h1, &sw, &sh) == 6 &&
        sw >= 2 && sh >= 2 && w0 <= w1 && h0 <= h1) {
        c.stepwise = true;
        c.stepMin = {w0 & ~1u, h0 & ~1u};
        c.stepMax = {w1 & ~1u, h1 & ~1u};
        c.step = {sw & ~1u, sh & ~1u};
    } else {
        for (const std::string& s : Split(sizes, ',')) {
            SSize size{};
            if (ParseSize(s, size))
                c.sizes.push_back(size);
            else
                Warn("bad size " + s);
        }
        if (c.sizes.empty())
            c.sizes.push_back({640, 480});
    }
    // strtol gives 0 for text that isn't a number, and the range test drops it. Rates therefore
    // lie in 1 to 240, and FrameIntervalNs never divides by 0.
    for (const std::string& f : Split(Env("FAKECAM_FPS", "30,15"), ','))
        if (const long v = std::strtol(f.c_str(), nullptr, 10); v > 0 && v <= 240)
            c.fps.push_back(static_cast<uint32_t>(v));
    if (c.fps.empty())
        c.fps.push_back(30);

    const std::string cs = Env("FAKECAM_COLORSPACE", "srgb");
    // A value not listed here ends up as sRGB without a warning; the next two settings treat
    // unknown words as "default" in the same way.
    c.colorspace = cs == "default"     ? V4L2_COLORSPACE_DEFAULT
                   : cs == "smpte170m" ? V4L2_COLORSPACE_SMPTE170M
                   : cs == "rec709"    ? V4L2_COLORSPACE_REC709
                   : cs == "jpeg"      ? V4L2_COLORSPACE_JPEG
                                       : V4L2_COLORSPACE_SRGB;
    const std::string enc = Env("FAKECAM_YCBCR_ENC", "default");
    c.ycbcrEnc = enc == "601"   ? V4L2_YCBCR_ENC_601
                 : enc == "709" ? V4L2_YCBCR_ENC_709
                                : V4L2_YCBCR_ENC_DEFAULT;
    const std::string q = Env("FAKECAM_QUANTIZATION", "default");
    c.quantization = q == "full"      ? V4L2_QUANTIZATION_FULL_RANGE
                     : q == "limited" ? V4L2_QUANTIZATION_LIM_RANGE
                                      : V4L2_QUANTIZATION_DEFAULT;

    const std::string wanted = Env("FAKECAM_CONTROLS", "all");
    const std::vector<std::string> names = Split(wanted, ',');
    // The loop goes over the table and not over the names, so the order and repeats in the setting
    // have no effect and unknown names drop out. "none" offers nothing simply because no control
    // has that name.
    for (const SControlDef& d : kControls)
        if (wanted == "all" || std::find(names.begin(), names.end(), d.name) != names.end())
            c.controls.push_back(&d);
    for (const std::string& kv : Split(Env("FAKECAM_CONTROL_VALUES", ""), ',')) {
        const size_t eq = kv.find('=');
        // For "brightness=40" the '=' is at 10, the length of the name, so the row matches and the
        // text from position 11 is read as 40. An entry without '=' or with an unknown name is
        // ignored.
        for (const SControlDef& d : kControls)
            if (eq != std::string::npos && kv.compare(0, eq, d.name) == 0 &&
                std::strlen(d.name) == eq)
                c.initialValues[d.id] =
                    static_cast<int32_t>(std::strtol(kv.c_str() + eq + 1, nullptr, 10));
    }
    c.controlLog = Env("FAKECAM_CONTROL_LOG", "");
    c.hookSyscall = Env("FAKECAM_HOOK", "libc") == "syscall";
    for (const std::string& f : Split(Env("FAKECAM_FAULT", ""), ',')) {
        if (f == "busy")
            c.busy = true;
        else if (f == "missing")
            c.missing = true;
        else if (f == "denied")
            c.denied = true;
        else if (f == "zero-bpl")
            c.zeroBpl = true;
        else if (f == "short-buffer")
            c.shortBuffer = true;
        else
            Warn("unknown fault " + f);
    }
    // A size that can't be parsed leaves refuse at 0x0.
    if (const std::string r = Env("FAKECAM_REFUSE_SIZE", ""); !r.empty())
        ParseSize(r, c.refuse);
    c.errorEvery =
        static_cast<uint32_t>(std::strtoul(Env("FAKECAM_ERROR_FRAMES", "0").c_str(), nullptr, 10));
    c.unplugAfter = std::strtoull(Env("FAKECAM_UNPLUG_AFTER", "0").c_str(), nullptr, 10);
    // Milliseconds become nanoseconds here, 500 giving 500000000. An empty setting keeps the -1
    // that means no return.
    if (const std::string r = Env("FAKECAM_REPLUG_MS", ""); !r.empty())
        c.replugNs = std::strtoll(r.c_str(), nullptr, 10) * 1000000;
    return c;
}

// ------------------------------------------------------------------ pictures

// One colour of the picture in both encodings.
struct SColour {
    // y, cb and cr depend on the matrix and range given to Encode, while r, g and b are full
    // range, 0 to 255, whatever the arguments.
    uint8_t y, cb, cr, r, g, b;
};

// Y'CbCr of an R'G'B' colour (0..1) for the coefficients and range.
SColour Encode(double r, double g, double b, bool bt709, bool fullRange) {
    const double kr = bt709 ? 0.2126 : 0.299, kb = bt709 ? 0.0722 : 0.114;
    // Example for the 75 % yellow bar in BT.601 limited range: y = 0.299 * 0.75 + 0.587 * 0.75 =
    // 0.6645, so Y is 16 + 219 * 0.6645 = 161.5, rounded to 162. pb is -0.6645 / 1.772 = -0.375,
    // so Cb is 128 - 84 = 44. pr is 0.0855 / 1.402 = 0.061, so Cr is 142.
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    // The divisors scale both differences to -0.5..0.5. They follow from the coefficients, so
    // choosing another matrix needs only other values of kr and kb.
    const double pb = (b - y) / (2 * (1 - kb)), pr = (r - y) / (2 * (1 - kr));
    // The clamp matters at full saturation: a pure blue in full range gives Cb 128 + 255 * 0.5 =
    // 255.5, which rounds to 256 and would wrap to 0 in a byte.
    auto clamp = [](double v) {
        return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
    };
    SColour c{};
    if (fullRange) {
        c.y = clamp(255 * y);
        c.cb = clamp(128 + 255 * pb);
        c.cr = clamp(128 + 255 * pr);
    } else {
        // Limited range puts black at 16 and white at 235.
        c.y = clamp(16 + 219 * y);
        c.cb = clamp(128 + 224 * pb);
        c.cr = clamp(128 + 224 * pr);
    }
    c.r = clamp(255 * r);
    c.g = clamp(255 * g);
    c.b = clamp(255 * b);
    return c;
}

constexpr int kBars = 8;
// One cell for each bit of the sequence number shown; ColourAt derives the bit position from this
// count.
constexpr int kBandCells = 16;
// Indexes into the vector that Palette returns. They must follow the bars' 0 to 7 and agree with
// the order in which Palette appends the two colours.
constexpr int kBandBlack = 8, kBandWhite = 9;

// The bars' palette (0..7) and the band's black and white (8, 9).
std::vector<SColour> Palette(bool bt709, bool fullRange) {
    // The row number is the bar's position from the left, because ColourAt returns the bar number
    // as the palette index.
    static const int rgb[kBars][3] = {{1, 1, 1}, {1, 1, 0}, {0, 1, 1}, {0, 1, 0},
                                      {1, 0, 1}, {1, 0, 0}, {0, 0, 1}, {0, 0, 0}};
    std::vector<SColour> p;
    for (const auto& c : rgb)
        p.push_back(Encode(0.75 * c[0], 0.75 * c[1], 0.75 * c[2], bt709, fullRange));
    // Black goes in before white, to land at kBandBlack and kBandWhite.
    p.push_back(Encode(0, 0, 0, bt709, fullRange));
    p.push_back(Encode(1, 1, 1, bt709, fullRange));
    return p;
}

// A sixteenth of the height, at least 8 rows and rounded down to even: 480 gives 30, 720 gives 44,
// 1080 gives 66. With an even height the band then starts on an even row, as PaintRows needs for
// the 4:2:0 chroma.
uint32_t BandRows(uint32_t h) {
    return std::max<uint32_t>(8, h / 16) & ~1u;
}

// Which palette entry pixel (x, y) of frame `sequence` shows.
int ColourAt(uint32_t x, uint32_t y, uint32_t w, uint32_t h, uint32_t sequence) {
    // At a width of 640 a bar is 80 pixels wide: x = 79 gives 632 / 640 = 0, x = 80 gives 1.
    // Multiplying before dividing spreads the bars over the full width when it isn't a multiple of
    // 8.
    if (y < h - BandRows(h))
        return static_cast<int>(x * kBars / w);
    const uint32_t cell = x * kBandCells / w;
    // Cell 0 at the left shows bit 15 and cell 15 shows bit 0. Sequence 5 has bits 2 and 0 set, so
    // cells 13 and 15 are white. Higher bits are not shown, so the band repeats after 65536
    // frames.
    return (sequence >> (kBandCells - 1 - cell)) & 1 ? kBandWhite : kBandBlack;
}

// The natural line length of the first plane; 0 for compressed formats.
uint32_t NaturalBpl(uint32_t fourcc, uint32_t w) {
    // PaintRows uses this as its real row stride. The zero-bpl fault changes just the number
    // reported in the format, not the layout of the frames.
    switch (fourcc) {
    case V4L2_PIX_FMT_YUYV:
    case V4L2_PIX_FMT_UYVY:
        return 2 * w;
    case V4L2_PIX_FMT_RGB24:
    case V4L2_PIX_FMT_BGR24:
        return 3 * w;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return 0;
    default: // GREY and the 4:2:0 formats' luma plane
        return w;
    }
}

// The bytes of one frame without padding: 640x480 takes 614400 in YUYV and 460800 in NV12. For
// JPEG it is an upper limit, and the real size of a frame is in bytesused.
uint32_t ImageSize(uint32_t fourcc, uint32_t w, uint32_t h) {
    switch (fourcc) {
    case V4L2_PIX_FMT_NV12:
    case V4L2_PIX_FMT_NV21:
    case V4L2_PIX_FMT_YUV420:
    case V4L2_PIX_FMT_YVU420:
        return w * h * 3 / 2;
    case V4L2_PIX_FMT_MJPEG:
    case V4L2_PIX_FMT_JPEG:
        return w * h * 2; // the most a frame may take, as a UVC camera says
    default:
        return NaturalBpl(fourcc, w) * h;
    }
}

// Writes rows [y0, y1) (even bounds) of a raw frame of format fourcc.
void PaintRows(uint8_t* dst, uint32_t fourcc, uint32_t w, uint32_t h, uint32_t y0, uint32_t y1,
               uint32_t sequence, const std::vector<SColour>& pal) {
    // Called for whole pictures when the format's pictures are prepared, and for the band's rows
    // alone on each raw frame. dst points at the start of the frame in both cases, not at row y0,
    // and must have room for the whole image.
    const uint32_t bpl = NaturalBpl(fourcc, w);
    for (uint32_t y = y0; y < y1; ++y) {
        uint8_t* row = dst + size_t(y) * bpl;
        // Pixels go in pairs, because the packed 4:2:2 formats store two of them with one Cb and
        // one Cr. The width must be even, or the second pixel would fall outside the row.
        for (uint32_t x = 0; x < w; x += 2) {
            const SColour& a = pal[ColourAt(x, y, w, h, sequence)];
            const SColour& b = pal[ColourAt(x + 1, y, w, h, sequence)];
            switch (fourcc) {
            case V4L2_PIX_FMT_YUYV:
                // Both pixels share the left one's chroma. Where a pair straddles two bars, the
                // right pixel keeps its own luma and takes its neighbour's colour.
                row[2 * x] = a.y, row[2 * x + 1] = a.cb, row[2 * x + 2] = b.y,
                        row[2 * x + 3] = a.cr;
                break;
            case V4L2_PIX_FMT_UYVY:
                row[2 * x] = a.cb, row[2 * x + 1] = a.y, row[2 * x + 2] = a.cr,
                        row[2 * x + 3] = b.y;
                break;
            case V4L2_PIX_FMT_RGB24:
                // One pair fills six bytes here, at 3 * x to 3 * x + 5.
                row[3 * x] = a.r, row[3 * x + 1] = a.g, row[3 * x + 2] = a.b;
                row[3 * x + 3] = b.r, row[3 * x + 4] = b.g, row[3 * x + 5] = b.b;
                break;
            case V4L2_PIX_FMT_BGR24:
                row[3 * x] = a.b, row[3 * x + 1] = a.g, row[3 * x + 2] = a.r;
                row[3 * x + 3] = b.b, row[3 * x + 4] = b.g, row[3 * x + 5] = b.r;
                break;
            default: // luma plane of GREY and 4:2:0
                row[x] = a.y, row[x + 1] = b.y;
                break;
            }
        }
    }
    // The chroma planes of 4:2:0, sited with the left pixel of each pair.
    const bool nv = fourcc == V4L2_PIX_FMT_NV12 || fourcc == V4L2_PIX_FMT_NV21;
    const bool planar = fourcc == V4L2_PIX_FMT_YUV420 || fourcc == V4L2_PIX_FMT_YVU420;
    if (!nv && !planar)
        return;
    // The chroma follows the luma plane directly. At 640x480 it starts at byte 307200.
    uint8_t* chroma = dst + size_t(w) * h;
    // One chroma row serves two luma rows, so y moves in twos. An odd y0 would write the colour of
    // the wrong row and leave part of the band's chroma stale.
    for (uint32_t y = y0; y < y1; y += 2) {
        for (uint32_t x = 0; x < w; x += 2) {
            const SColour& c = pal[ColourAt(x, y, w, h, sequence)];
            if (nv) {
                // Interleaved chroma: a row is w bytes long and holds w / 2 pairs. NV12 and NV21
                // differ only in which of the pair comes first.
                uint8_t* p = chroma + size_t(y / 2) * w + x;
                p[0] = fourcc == V4L2_PIX_FMT_NV12 ? c.cb : c.cr;
                p[1] = fourcc == V4L2_PIX_FMT_NV12 ? c.cr : c.cb;
            } else {
                // Two separate planes of a quarter of the luma size. At 640x480 each has 76800
                // bytes, so the second begins at 307200 + 76800 = 384000. YV12 stores Cr first,
                // YU12 Cb first.
                const size_t plane = size_t(w / 2) * (h / 2);
                const size_t at = size_t(y / 2) * (w / 2) + x / 2;
                chroma[at] = fourcc == V4L2_PIX_FMT_YUV420 ? c.cb : c.cr;
                chroma[plane + at] = fourcc == V4L2_PIX_FMT_YUV420 ? c.cr : c.cb;
            }
        }
    }
}

// The RGB bars (band black) as a JPEG, split where the COM segment goes.
struct SJpeg {
    // head ends after the JFIF segment and tail holds all that follows. Both are empty when the
    // encoding failed, and a frame then consists of the comment segment alone.
    std::vector<uint8_t> head, tail;
};

SJpeg EncodeBarsJpeg(uint32_t w, uint32_t h) {
    // Only r, g and b of this palette are used, since the picture is painted as RGB24; TurboJPEG
    // does its own conversion to YCbCr. Sequence 0 in the next call is what makes the band black.
    const std::vector<SColour> pal = Palette(false, true);
    std::vector<uint8_t> rgb(size_t(w) * h * 3);
    PaintRows(rgb.data(), V4L2_PIX_FMT_RGB24, w, h, 0, h, 0, pal);
    SJpeg out;
    tjhandle tj = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // With a null pointer and size 0 TurboJPEG allocates the output itself, hence the tjFree
    // below. The pitch of 0 means rows without padding. A size above 4 is needed before the marker
    // bytes at 2 and 3 are read.
    if (tj &&
        tjCompress2(tj, rgb.data(), static_cast<int>(w), 0, static_cast<int>(h), TJPF_RGB, &jpeg,
                    &size, TJSAMP_422, 90, TJFLAG_ACCURATEDCT) == 0 &&
        size > 4) {
        // After SOI and, when there, the APP0 (JFIF) segment.
        size_t at = 2;
        // ff e0 marks APP0. Its length field counts its own two bytes but not the marker, so the
        // usual length of 16 gives a split at 4 + 16 = 20. Without that segment the split stays
        // right after the two SOI bytes.
        if (jpeg[2] == 0xff && jpeg[3] == 0xe0)
            at = 4 + ((size_t(jpeg[4]) << 8) | jpeg[5]);
        out.head.assign(jpeg, jpeg + at);
        out.tail.assign(jpeg + at, jpeg + size);
    }
    tjFree(jpeg);
    if (tj)
        tjDestroy(tj);
    return out;
}

// -------------------------------------------------------------------- state

struct SBuffer {
    // A buffer goes from kUser to kQueued by QBUF, to kDone when Advance paints it, and back to
    // kUser by DQBUF; STREAMOFF sends all back to kUser. An index is in SDevice::queued exactly
    // while its buffer is kQueued, and in done exactly while it is kDone.
    enum EState { kUser, kQueued, kDone } state = kUser;
    // The buffer's place in the memfd, and also the m.offset handed to the program, which it gives
    // back to mmap. MapBuffer finds the buffer by it.
    size_t offset = 0;
    // The three numbers describe the last frame painted into the buffer. Of flags, FillBuffer
    // reads back only the error bit and works out the others from the state.
    uint32_t bytesused = 0, flags = 0, sequence = 0;
    int64_t timestampNs = 0;
    bool painted = false; // holds the bars of the current format
};

// An open file description (shared by dup'ed descriptors).
struct SOpenFile {
    // Compared with SDevice::generation by Alive. A descriptor opened before an unplug therefore
    // stays dead after the camera returns, and the program has to open the node again.
    uint64_t generation; // of the device it was opened on
};

// A mapping handed to a program, listed under its start address. Its memfd reference keeps the
// descriptor open after FreeBuffers has dropped the device's own.
struct SMapping {
    size_t length; // with the guard page
    std::shared_ptr<int> memfd;
};

struct SDevice {
    // The fields after this one are read and written with g_lock held, once Device() has built the
    // object.
    SConfig config;

    // Plugged in; generation counts the plug-ins.
    bool present = true;
    // UpdatePlug raises it when the camera returns, not when it goes away.
    uint64_t generation = 1;
    // Set by the first unplug and not cleared, so the camera goes away once at most. It also tells
    // an unplugged camera from one that was missing from the start, which UpdatePlug must not
    // bring in.
    bool unplugDone = false;
    int64_t unpluggedAt = 0;
    // Counts frames painted into a buffer. Frames dropped for want of one raise sequence but not
    // this number, so they don't bring the unplugging nearer.
    uint64_t framesSincePlug = 0;

    // Format and rate.
    uint32_t fourcc = 0, width = 0, height = 0;
    uint32_t fps = 30;
    // Holds an entry for each control offered. An id without an entry belongs to a control the
    // camera doesn't have, and Inactive relies on that.
    std::map<uint32_t, int32_t> values;

    // The queue.
    SOpenFile* owner = nullptr;
    std::vector<SBuffer> buffers;
    // bufferLength is the size told to the program; bufferStride is that size rounded up to whole
    // pages, so that each buffer starts at an offset mmap accepts.
    size_t bufferLength = 0, bufferStride = 0;
    std::shared_ptr<int> memfd; // closed when the last mapping goes
    // The library's own view of the memfd, into which frames are painted. The programs' mappings
    // are separate views of the same pages.
    uint8_t* memory = nullptr;
    size_t memorySize = 0;
    bool streaming = false;
    // The time the next frame is due. It moves on by whole intervals from STREAMON, so late calls
    // don't make the frame rate drift.
    int64_t nextFrameNs = 0;
    // The number the next frame will get. It carries on over STREAMOFF and STREAMON and goes back
    // to 0 when the camera is plugged in again.
    uint32_t sequence = 0;
    // Buffer indexes, oldest first: buffers are filled in the order they were queued and handed
    // out in the order they were filled.
    std::deque<uint32_t> queued, done;

    // Pictures of the current format.
    std::vector<uint8_t> bars;
    SJpeg jpeg;
    // Raised each time PreparePictures runs. PaintFrame compares it to see whether its cached
    // palette still fits.
    uint64_t paintGeneration = 0;
};

// Not recursive. PathPresent, OpenNode, MapBuffer, Readiness and the directory functions take it
// themselves and must be called without it, while FileOf, ForgetFd, FreeBuffers, UpdatePlug and
// Advance expect the caller to hold it.
std::mutex g_lock;
// Descriptors that are ours, for the quick test in every hooked call.
constexpr int kMaxFd = 1 << 16;
// Indexed by descriptor number and read without a lock. It mirrors the keys of Files(), so both
// must change together.
std::atomic<uint8_t> g_ourFd[kMaxFd];
// These three counts let a hook pass a call straight to libc, without locking or searching, while
// there is nothing of ours to look for.
std::atomic<int> g_ourFdCount{0};
std::atomic<int> g_mappingCount{0};
std::atomic<int> g_dirCount{0};

void ResetDevice(SDevice& d);

SDevice& Device() {
    // The object is allocated once and never destroyed, so hooked calls made while the process
    // exits, after static destructors have begun, still find it. The maps below are kept in the
    // same way.
    static SDevice* device = [] {
        auto* d = new SDevice;
        d->config = LoadConfig();
        // With the missing fault the camera is absent while unplugDone is false, and UpdatePlug
        // leaves it absent.
        d->present = !d->config.missing;
        ResetDevice(*d);
        return d;
    }();
    return *device;
}

// Guarded by g_lock.
std::map<int, std::shared_ptr<SOpenFile>>& Files() {
    // Duplicated descriptors map to the same SOpenFile object, and the reference count then tells
    // when the last of them is closed.
    static auto* files = new std::map<int, std::shared_ptr<SOpenFile>>;
    return *files;
}
std::map<uintptr_t, SMapping>& Mappings() {
    static auto* mappings = new std::map<uintptr_t, SMapping>;
    return *mappings;
}

// A quick first test without the lock. The result can be out of date by the time it is used, so
// the functions that do the work look the descriptor up again with FileOf under g_lock.
bool IsOurFd(int fd) {
    return fd >= 0 && fd < kMaxFd && g_ourFd[fd].load(std::memory_order_relaxed);
}

// Returns a shared pointer and not a plain one, so the object outlives a stretch in which the lock
// is released, as in DoDqbuf, even if the descriptor is closed meanwhile.
std::shared_ptr<SOpenFile> FileOf(int fd) {
    auto it = Files().find(fd);
    return it == Files().end() ? nullptr : it->second;
}

// Gives the device its power-on state, at the start and after a replug. It leaves buffers,
// sequence and generation alone; those are the business of FreeBuffers and UpdatePlug.
void ResetDevice(SDevice& d) {
    const SConfig& c = d.config;
    d.fourcc = c.formats.front();
    const SSize size = c.stepwise ? c.stepMin : c.sizes.front();
    d.width = size.w;
    d.height = size.h;
    d.fps = c.fps.front();
    d.values.clear();
    for (const SControlDef* def : c.controls) {
        auto it = c.initialValues.find(def->id);
        d.values[def->id] = it != c.initialValues.end() ? it->second : def->def;
    }
}

// Drops the queue and its owner and ends streaming, so any open file may then request buffers.
// Mappings that programs still hold stay readable, because each is a mapping of its own; only the
// library's view goes away here. Calling it with nothing allocated does no harm.
void FreeBuffers(SDevice& d) {
    if (d.memory)
        RealMunmap(d.memory, d.memorySize);
    d.memory = nullptr;
    d.memorySize = 0;
    d.memfd.reset();
    d.buffers.clear();
    d.queued.clear();
    d.done.clear();
    d.streaming = false;
    d.owner = nullptr;
}

void Unplug(SDevice& d, int64_t now) {
    d.present = false;
    d.unplugDone = true;
    // The replug delay counts from this time, which Advance sets to the moment the missing frame
    // was due and not to the moment a program noticed.
    d.unpluggedAt = now;
    FreeBuffers(d);
}

// Plugs an unplugged camera in again when its time came.
void UpdatePlug(SDevice& d, int64_t now) {
    const SConfig& c = d.config;
    // No thread or timer plugs the camera in; it returns when some call looks after the time has
    // passed. Each path that asks whether the camera is there must therefore call this first.
    if (!d.present && d.unplugDone && !c.missing && c.replugNs >= 0 &&
        now >= d.unpluggedAt + c.replugNs) {
        d.present = true;
        // A new generation marks the descriptors of the earlier one as dead. ResetDevice then
        // restores the default format, rate and control values.
        ++d.generation;
        d.framesSincePlug = 0;
        d.sequence = 0;
        ResetDevice(d);
    }
}

// True if the camera is there and is the same one the file was opened on. It may plug the camera
// in as a side effect, and even then an older file gets false.
bool Alive(SDevice& d, const SOpenFile& f) {
    UpdatePlug(d, NowNs());
    return d.present && f.generation == d.generation;
}

// ------------------------------------------------------------------- paths

enum class EPath { kNone, kNode, kLink, kDir };

struct SPathInfo {
    EPath kind = EPath::kNone;
    std::string target; // a link's
};

// Tells what a path means to the camera by comparing text. Relative paths and other spellings of
// the same place are not recognised. It looks at the configuration alone and says nothing of
// whether the camera is plugged in, which PathPresent answers.
SPathInfo Classify(const char* path) {
    SPathInfo info;
    if (!path || path[0] != '/')
        return info;
    SDevice& d = Device();
    if (d.config.node == path) {
        info.kind = EPath::kNode;
        return info;
    }
    if (std::strncmp(path, "/dev/v4l", 8) != 0 || d.config.links.empty())
        return info;
    std::string p = path;
    // With trailing slashes removed, "/dev/v4l/by-id/" counts as the same directory as
    // "/dev/v4l/by-id".
    while (p.size() > 1 && p.back() == '/')
        p.pop_back();
    if (p == "/dev/v4l") {
        info.kind = EPath::kDir;
        return info;
    }
    for (const std::string& link : d.config.links) {
        const std::string full = "/dev/v4l/" + link;
        const std::string dir = full.substr(0, full.rfind('/'));
        if (p == full) {
            info.kind = EPath::kLink;
            // Relative to the link's directory: from /dev/v4l/by-id two levels up is /dev, so the
            // target reads ../../video0.
            info.target = "../../" + d.config.nodeName;
            return info;
        }
        // A directory exists if at least one configured link lies in it.
        if (p == dir)
            info.kind = EPath::kDir;
    }
    return info;
}

// The node's uevent file in sysfs, which tools read to learn what a node is.
bool SysfsContent(const char* path, std::string& content) {
    // The prefix is tested first, so an open of an unrelated path is turned away here without
    // building strings.
    if (!path || std::strncmp(path, "/sys/dev/char/81:", 17) != 0)
        return false;
    const SConfig& c = Device().config;
    if (std::string(path) != "/sys/dev/char/81:" + std::to_string(c.minor) + "/uevent")
        return false;
    content = "MAJOR=81\nMINOR=" + std::to_string(c.minor) + "\nDEVNAME=" + c.nodeName + "\n";
    return true;
}

// A read-only descriptor holding `content`.
int ContentFd(const std::string& content) {
    // memfd_create goes through the syscall hook at the end of the file, which passes this number
    // on unchanged. The descriptor is an ordinary one afterwards: it isn't entered in Files(), and
    // reading and closing it is left to libc.
    const int fd = static_cast<int>(::syscall(SYS_memfd_create, "fakecam-sysfs", MFD_CLOEXEC));
    if (fd < 0)
        return -1;
    // A short write counts as a failure too. The seek puts the position back to 0; otherwise the
    // reader would start at the end and see an empty file.
    if (::write(fd, content.data(), content.size()) != ssize_t(content.size()) ||
        lseek(fd, 0, SEEK_SET) != 0) {
        RealClose(fd);
        return Fail(EIO);
    }
    return fd;
}

// A path of ours that is there now (the node and its links vanish while unplugged).
bool PathPresent(const SPathInfo& info) {
    // For a path of ours it takes g_lock, so it must not be called with the lock held. Directories
    // vanish with the camera as well, since the test doesn't depend on the kind.
    if (info.kind == EPath::kNone)
        return false;
    std::lock_guard lock(g_lock);
    SDevice& d = Device();
    UpdatePlug(d, NowNs());
    return d.present;
}

void FillStat(struct stat* st, EPath kind, size_t linkSize) {
    // Starts from zeroes, so owner 0 and whatever isn't set below are reported as 0. It reads only
    // the configuration and needs no lock.
    std::memset(st, 0, sizeof *st);
    st->st_dev = makedev(0, 5);
    st->st_nlink = 1;
    st->st_blksize = 4096;
    const time_t now = std::time(nullptr);
    st->st_atime = st->st_mtime = st->st_ctime = now;
    switch (kind) {
    case EPath::kNode:
        st->st_mode = S_IFCHR | 0660;
        // Device number 81:minor, the same pair that the sysfs uevent text gives, so a tool that
        // goes from st_rdev to sysfs finds this node.
        st->st_rdev = makedev(81, Device().config.minor);
        st->st_gid = 44; // video
        st->st_ino = 1000 + Device().config.minor;
        break;
    case EPath::kLink:
        st->st_mode = S_IFLNK | 0777;
        // For a symbolic link st_size is the length of its target, which programs use to size the
        // buffer for readlink.
        st->st_size = static_cast<off_t>(linkSize);
        st->st_ino = 2000;
        break;
    default:
        st->st_mode = S_IFDIR | 0755;
        st->st_nlink = 2;
        st->st_ino = 3000;
        break;
    }
}

// stat of one of our paths: 0, or -1 with errno; `handled` false for other paths.
int StatPath(const char* path, struct stat* st, bool follow, bool& handled) {
    // handled tells the caller whether the result counts. While the camera is unplugged our paths
    // stay handled and give ENOENT, so a real device of the same name doesn't show through.
    const SPathInfo info = Classify(path);
    handled = info.kind != EPath::kNone;
    if (!handled)
        return 0;
    if (!PathPresent(info)) {
        errno = ENOENT;
        return -1;
    }
    // stat on a stable name reports the node it points to, lstat the link itself.
    const EPath kind = info.kind == EPath::kLink && follow ? EPath::kNode : info.kind;
    FillStat(st, kind, info.target.size());
    return 0;
}

// ---------------------------------------------------------------- controls

const SControlDef* FindControl(uint32_t id) {
    // Searches only the controls offered by the configuration, so one left out of FAKECAM_CONTROLS
    // behaves like one the camera never had.
    for (const SControlDef* c : Device().config.controls)
        if (c->id == id)
            return c;
    return nullptr;
}

// Tells whether a control is held by its automatic counterpart. With white_balance_automatic at 1
// the temperature can't be set; after it is set to 0 it can.
bool Inactive(const SDevice& d, const SControlDef& c) {
    // Gives -1 for a control that isn't offered. The dependent control then stays settable, since
    // no automatic exists that could hold it.
    auto value = [&d](uint32_t id) {
        auto it = d.values.find(id);
        return it == d.values.end() ? -1 : it->second;
    };
    switch (c.id) {
    case V4L2_CID_WHITE_BALANCE_TEMPERATURE:
        return value(V4L2_CID_AUTO_WHITE_BALANCE) == 1;
    case V4L2_CID_EXPOSURE_ABSOLUTE:
        // Every exposure mode but manual holds the exposure time. The test against -1 comes first
        // because an absent auto_exposure would otherwise count as "not manual".
        return value(V4L2_CID_EXPOSURE_AUTO) != -1 &&
               value(V4L2_CID_EXPOSURE_AUTO) != V4L2_EXPOSURE_MANUAL;
    case V4L2_CID_FOCUS_ABSOLUTE:
        return value(V4L2_CID_FOCUS_AUTO) == 1;
    default:
        return false;
    }
}

// The value a set would store, or an errno.
int CheckControl(const SDevice& d, const SControlDef& c, int32_t& value) {
    // value is changed in place to what would be stored, while d stays as it is; storing is left
    // to the caller. The activity test comes before the range test, so an inactive control gives
    // EIO even for a value out of range.
    if (Inactive(d, c))
        return EIO; // the camera stalls the request while its automatic is on
    if (c.type == V4L2_CTRL_TYPE_MENU) {
        // Menu values are refused and not clamped, and the range test has to come before
        // menu[value] is read.
        if (value < c.minimum || value > c.maximum || !c.menu[value])
            return EINVAL;
        return 0;
    }
    if (c.type == V4L2_CTRL_TYPE_BOOLEAN) {
        value = value != 0;
        return 0;
    }
    // Integers out of range are pulled to the nearest limit and not refused.
    value = std::clamp(value, c.minimum, c.maximum);
    // Rounds to the nearest step counted from minimum. For focus_absolute with step 5, 123 gives
    // (123 + 2) / 5 * 5 = 125 and 122 gives 120. The result can't pass maximum as long as each
    // range in the table is a whole number of steps.
    value = c.minimum + (value - c.minimum + c.step / 2) / c.step * c.step;
    return 0;
}

// Writes one line for each attempt, also for a refused one. c may be null for an unknown control;
// its number is written instead of a name. The value is the one the program asked for, before
// clamping and rounding.
void LogControl(const char* call, const SControlDef* c, uint32_t id, int32_t value, int err) {
    const std::string& path = Device().config.controlLog;
    if (path.empty())
        return;
    char line[160];
    const int n = std::snprintf(line, sizeof line, "%s %s %d %s\n", call,
                                c ? c->name : std::to_string(id).c_str(), value,
                                err == 0 ? "ok" : strerrorname_np(err));
    // The file is opened anew for each line in append mode, so several processes can share one
    // log. RealOpen keeps the path away from the open hook.
    const int fd = RealOpen(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        // snprintf returns the length the full line would have had, which can exceed the array, so
        // the count is limited to what was stored.
        [[maybe_unused]] ssize_t w =
            ::write(fd, line, static_cast<size_t>(std::min<int>(n, sizeof line - 1)));
        RealClose(fd);
    }
}

// Finds the control for QUERYCTRL-style enumeration.
const SControlDef* NextControl(uint32_t id) {
    // With the flag set the id is a starting point and the search wants the next higher one. 0
    // with the flag gives the lowest control, and nullptr after the highest becomes the EINVAL
    // that ends a program's enumeration.
    const bool next = id & V4L2_CTRL_FLAG_NEXT_CTRL;
    id &= ~(V4L2_CTRL_FLAG_NEXT_CTRL | V4L2_CTRL_FLAG_NEXT_COMPOUND);
    if (!next)
        return FindControl(id);
    const SControlDef* best = nullptr;
    // A search for the smallest id above the given one, so the table needs no sorting.
    for (const SControlDef* c : Device().config.controls)
        if (c->id > id && (!best || c->id < best->id))
            best = c;
    return best;
}

uint32_t ControlFlags(const SDevice& d, const SControlDef& c) {
    return Inactive(d, c) ? V4L2_CTRL_FLAG_INACTIVE : 0;
}

// ----------------------------------------------------------------- formats

bool Refused(const SConfig& c, SSize s) {
    return c.refuse.w == s.w && c.refuse.h == s.h;
}

// The format the camera gives for a request (pixelformat and size adjusted).
void TryFormat(const SDevice& d, v4l2_pix_format& pix) {
    // Never fails: an unknown format or size is replaced by one the camera has, as V4L2 prescribes
    // for S_FMT and TRY_FMT. It doesn't change the device, so DoIoctl also uses it to test whether
    // a size is supported.
    const SConfig& c = d.config;
    if (std::find(c.formats.begin(), c.formats.end(), pix.pixelformat) == c.formats.end())
        pix.pixelformat = c.formats.front();
    SSize best{};
    if (c.stepwise) {
        // Rounds to the nearest step from the lower limit. For 160 to 1920 in steps of 16, 650
        // gives 160 + (490 + 8) / 16 * 16 = 656.
        auto fit = [](uint32_t v, uint32_t lo, uint32_t hi, uint32_t step) {
            v = std::clamp(v, lo, hi);
            return lo + (v - lo + step / 2) / step * step;
        };
        // The outer min is for ranges that aren't a whole number of steps, where rounding up could
        // pass the upper limit.
        best = {std::min(fit(pix.width, c.stepMin.w, c.stepMax.w, c.step.w), c.stepMax.w),
                std::min(fit(pix.height, c.stepMin.h, c.stepMax.h, c.step.h), c.stepMax.h)};
        if (Refused(c, best))
            best = c.stepMin;
    } else {
        // The size nearest in area and shape, as a UVC driver picks it.
        uint64_t bestDistance = UINT64_MAX;
        for (const SSize& s : c.sizes) {
            if (Refused(c, s))
                continue;
            // The area covered by just one of the two rectangles when laid corner on corner. A
            // request for 800x600 is 307200 + 480000 - 2 * 307200 = 172800 from 640x480 and 441600
            // from 1280x720, so 640x480 wins. The products are taken in 64 bits because a request
            // can hold any 32-bit numbers.
            const uint64_t overlap = uint64_t(std::min(s.w, pix.width)) * std::min(s.h, pix.height);
            const uint64_t distance =
                uint64_t(s.w) * s.h + uint64_t(pix.width) * pix.height - 2 * overlap;
            // Strictly less, so of two equally near sizes the one listed first is taken.
            if (distance < bestDistance)
                bestDistance = distance, best = s;
        }
        // Reached when every listed size is refused; the first is then used all the same, so that
        // there is a result.
        if (bestDistance == UINT64_MAX)
            best = c.sizes.front();
    }
    pix.width = best.w;
    pix.height = best.h;
    pix.field = V4L2_FIELD_NONE;
    pix.bytesperline = c.zeroBpl ? 0 : NaturalBpl(pix.pixelformat, pix.width);
    // The full image size, even with the short-buffer fault. The shortage shows in the length of
    // the buffers.
    pix.sizeimage = ImageSize(pix.pixelformat, pix.width, pix.height);
    pix.colorspace = c.colorspace;
    pix.ycbcr_enc = c.ycbcrEnc;
    pix.quantization = c.quantization;
    pix.xfer_func = V4L2_XFER_FUNC_DEFAULT;
    // The value by which V4L2 marks the fields after priv, such as quantization and ycbcr_enc, as
    // valid.
    pix.priv = V4L2_PIX_FMT_PRIV_MAGIC;
    pix.flags = 0;
}

// Passes the stored format through TryFormat, so G_FMT fills the derived fields by the same rules
// as S_FMT.
void CurrentFormat(const SDevice& d, v4l2_pix_format& pix) {
    std::memset(&pix, 0, sizeof pix);
    pix.pixelformat = d.fourcc;
    pix.width = d.width;
    pix.height = d.height;
    TryFormat(d, pix);
}

// The colorimetry the frames are encoded with, the V4L2 defaults resolved.
void Colorimetry(const SDevice& d, bool& bt709, bool& fullRange) {
    const SConfig& c = d.config;
    const SFormatDef* f = FindFormat(d.fourcc);
    const uint32_t cs = c.colorspace;
    uint32_t enc = c.ycbcrEnc;
    // The encoding must be settled before the quantization, whose default is computed from it.
    // With the default settings sRGB maps to BT.601, and a YUV format then gets limited range.
    if (enc == V4L2_YCBCR_ENC_DEFAULT)
        enc = V4L2_MAP_YCBCR_ENC_DEFAULT(cs);
    // Anything but BT.709 is painted with the BT.601 coefficients.
    bt709 = enc == V4L2_YCBCR_ENC_709;
    uint32_t q = c.quantization;
    // The first argument asks whether the format is RGB, hence the negation. For RGB formats the
    // default is full range.
    if (q == V4L2_QUANTIZATION_DEFAULT)
        q = V4L2_MAP_QUANTIZATION_DEFAULT(!f->yuv, cs, enc);
    fullRange = q == V4L2_QUANTIZATION_FULL_RANGE;
}

void PreparePictures(SDevice& d) {
    // Builds the part of the picture that stays the same from frame to frame. DoReqbufs calls it,
    // and S_FMT is refused while buffers exist, so the pictures fit the buffers for as long as
    // these live.
    const SFormatDef* f = FindFormat(d.fourcc);
    d.bars.clear();
    d.jpeg = {};
    if (f->compressed) {
        // JPEG compression happens once here; the single frames then differ only in the comment
        // segment that PaintFrame inserts.
        d.jpeg = EncodeBarsJpeg(d.width, d.height);
    } else {
        bool bt709 = false, full = false;
        Colorimetry(d, bt709, full);
        d.bars.resize(ImageSize(d.fourcc, d.width, d.height));
        // Painted with sequence 0, so the band starts out black; PaintFrame overwrites it on each
        // raw frame.
        PaintRows(d.bars.data(), d.fourcc, d.width, d.height, 0, d.height, 0, Palette(bt709, full));
    }
    ++d.paintGeneration;
    for (SBuffer& b : d.buffers)
        b.painted = false;
}

// Fills a queued buffer with frame `sequence`.
void PaintFrame(SDevice& d, SBuffer& b, uint32_t sequence) {
    // Needs the pictures from PreparePictures and a mapped queue. It sets bytesused and flags; the
    // sequence, time and state are left to Advance.
    uint8_t* dst = d.memory + b.offset;
    const SFormatDef* f = FindFormat(d.fourcc);
    const size_t room = d.bufferLength;
    // With N = 3 the frames 2, 5 and 8 are bad, that is the last of each group of three. The test
    // uses the sequence number, so dropped frames count towards it.
    const bool error =
        d.config.errorEvery > 0 && sequence % d.config.errorEvery == d.config.errorEvery - 1;
    b.flags = V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_DONE | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC |
              V4L2_BUF_FLAG_TSTAMP_SRC_SOE | (error ? V4L2_BUF_FLAG_ERROR : 0);
    if (f->compressed) {
        char com[40];
        // A COM segment is ff fe, a two-byte length, then the text. "fakecam frame 7" has 15
        // characters, so the segment takes 19 bytes and the length field, which leaves out the
        // marker, says 17. With the longest 32-bit number the text still fits in the array.
        const int text = std::snprintf(com + 4, sizeof com - 4, "fakecam frame %u", sequence);
        const size_t segment = 4 + static_cast<size_t>(text);
        com[0] = char(0xff), com[1] = char(0xfe);
        com[2] = char((segment - 2) >> 8), com[3] = char((segment - 2) & 0xff);
        size_t n = 0;
        // Appends as much as still fits. Once the buffer is full, take is 0 and the rest is
        // dropped, which is how a short buffer cuts a JPEG off.
        auto put = [&](const void* p, size_t len) {
            const size_t take = std::min(len, room - n);
            std::memcpy(dst + n, p, take);
            n += take;
        };
        put(d.jpeg.head.data(), d.jpeg.head.size());
        put(com, segment);
        put(d.jpeg.tail.data(), d.jpeg.tail.size());
        // A damaged JPEG is made by reporting half of its length; the bytes themselves are
        // complete.
        b.bytesused = static_cast<uint32_t>(error ? n / 2 : n);
        b.painted = false;
        return;
    }
    const size_t image = d.bars.size();
    const size_t bytes = std::min(image, room);
    // The bars are copied the first time a buffer is used for this format, and later frames
    // repaint the band alone. That saves a full copy of the image per frame.
    if (!b.painted) {
        std::memcpy(dst, d.bars.data(), bytes);
        b.painted = true;
    }
    // The band, painted into a scratch frame when the buffer is short.
    bool bt709 = false, full = false;
    Colorimetry(d, bt709, full);
    static thread_local std::vector<SColour> palette;
    static thread_local uint64_t paletteGeneration = 0;
    // Rebuilds the palette after a change of pictures. paintGeneration is at least 1 once
    // PreparePictures has run, so the initial 0 makes each thread build it on its first frame.
    if (paletteGeneration != d.paintGeneration)
        palette = Palette(bt709, full), paletteGeneration = d.paintGeneration;
    // The first row of the band: at a height of 480 it is 480 - 30 = 450.
    const uint32_t band = d.height - BandRows(d.height);
    if (bytes == image) {
        PaintRows(dst, d.fourcc, d.width, d.height, band, d.height, sequence, palette);
    } else {
        // PaintRows writes at the offsets of the full image and would run over the end of a short
        // buffer. The frame is therefore completed in a copy, and only the bytes that fit go into
        // the buffer.
        std::vector<uint8_t> frame(d.bars);
        PaintRows(frame.data(), d.fourcc, d.width, d.height, band, d.height, sequence, palette);
        std::memcpy(dst, frame.data(), bytes);
    }
    if (error) {
        std::memset(dst + bytes / 2, 0, bytes - bytes / 2);
        // The zeroed half has destroyed the bars, so the next frame in this buffer must copy them
        // again.
        b.painted = false;
    }
    b.bytesused = static_cast<uint32_t>(bytes);
}

int64_t FrameIntervalNs(const SDevice& d) {
    // Whole nanoseconds: 30 frames per second give 33333333.
    return 1000000000LL / d.fps;
}

// Moves the frames that are due into queued buffers (dropping those that
// find none).
void Advance(SDevice& d, int64_t now) {
    // No thread makes frames. They come into being here, when a DQBUF or a poll asks, and get the
    // times at which they would have been due. The caller holds g_lock and must look at d.present
    // afterwards, since the camera can be unplugged in here.
    if (!d.streaming)
        return;
    const int64_t interval = FrameIntervalNs(d);
    if (now - d.nextFrameNs > 2000000000LL) { // a long pause: no catching up frame by frame
        // After a pause of 3 s at 30 frames per second missed is 90: sequence rises by 90 and
        // nextFrameNs moves up to just before now. The loop below then fills the queued buffers
        // with current frames instead of ones 3 s old.
        const int64_t missed = (now - d.nextFrameNs) / interval;
        d.sequence += static_cast<uint32_t>(missed);
        d.nextFrameNs += missed * interval;
    }
    const uint64_t unplugAfter = d.config.unplugAfter;
    // The state is tested at each turn, and the number of turns is bounded because longer gaps
    // were skipped above.
    while (d.present && d.streaming && d.nextFrameNs <= now) {
        // Gone when the frame after the last one was due.
        if (unplugAfter > 0 && !d.unplugDone && d.framesSincePlug >= unplugAfter) {
            // Unplug has freed the buffers and cleared both queues, so nothing below may run after
            // it.
            Unplug(d, d.nextFrameNs);
            return;
        }
        if (!d.queued.empty()) {
            const uint32_t index = d.queued.front();
            d.queued.pop_front();
            SBuffer& b = d.buffers[index];
            PaintFrame(d, b, d.sequence);
            b.sequence = d.sequence;
            // The due time and not the present one, so timestamps are exactly one interval apart
            // however late the program asks.
            b.timestampNs = d.nextFrameNs;
            b.state = SBuffer::kDone;
            d.done.push_back(index);
            ++d.framesSincePlug;
        }
        // Outside the if: a frame that found no buffer still uses up its number, and the gap tells
        // the program that frames were lost.
        ++d.sequence;
        d.nextFrameNs += interval;
    }
}

// --------------------------------------------------------------- the ioctls

void FillBuffer(const SDevice& d, uint32_t index, v4l2_buffer& out) {
    // index is passed by value because out is cleared below, and callers pass out.index itself.
    // The type is saved for the same reason.
    const SBuffer& b = d.buffers[index];
    const uint32_t type = out.type;
    std::memset(&out, 0, sizeof out);
    out.index = index;
    out.type = type;
    out.memory = V4L2_MEMORY_MMAP;
    out.m.offset = static_cast<uint32_t>(b.offset);
    out.length = static_cast<uint32_t>(d.bufferLength);
    out.field = V4L2_FIELD_NONE;
    out.flags =
        V4L2_BUF_FLAG_MAPPED | V4L2_BUF_FLAG_TIMESTAMP_MONOTONIC | V4L2_BUF_FLAG_TSTAMP_SRC_SOE;
    if (b.state == SBuffer::kQueued)
        out.flags |= V4L2_BUF_FLAG_QUEUED;
    if (b.state == SBuffer::kDone)
        out.flags |= V4L2_BUF_FLAG_DONE;
    // A queued buffer belongs to the driver and has no contents to report, so the fields stay 0.
    if (b.state != SBuffer::kQueued) {
        out.bytesused = b.bytesused;
        out.sequence = b.sequence;
        // V4L2 wants seconds and microseconds: 5033333333 ns gives 5 and 33333.
        out.timestamp.tv_sec = b.timestampNs / 1000000000;
        out.timestamp.tv_usec = (b.timestampNs % 1000000000) / 1000;
        if (b.state == SBuffer::kUser && b.flags & V4L2_BUF_FLAG_ERROR)
            out.flags |= V4L2_BUF_FLAG_ERROR;
    }
}

// Some other open file holds the queue.
bool QueueBusy(const SDevice& d, const SOpenFile* f) {
    // Without an owner nobody is shut out. Duplicated descriptors share one SOpenFile and thus
    // count as the same owner, while a second open of the node does not.
    return d.owner && d.owner != f;
}

int DoReqbufs(SDevice& d, SOpenFile* f, v4l2_requestbuffers& r) {
    if (r.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return Fail(EINVAL);
    if (r.memory != V4L2_MEMORY_MMAP)
        return Fail(EINVAL);
    // The busy fault lets a count of 0 through, so a program can still release its buffers.
    if (QueueBusy(d, f) || (d.config.busy && r.count > 0))
        return Fail(EBUSY);
    // The buffers can't be replaced under a running stream; STREAMOFF has to come first, also for
    // a count of 0.
    if (d.streaming)
        return Fail(EBUSY);
    // Any earlier buffers go before new ones are made, and with a count of 0 this is all that
    // happens, which also gives up the ownership of the queue.
    FreeBuffers(d);
    std::memset(r.reserved, 0, sizeof r.reserved);
    r.capabilities = V4L2_BUF_CAP_SUPPORTS_MMAP | V4L2_BUF_CAP_SUPPORTS_ORPHANED_BUFS;
    if (r.count == 0)
        return 0;
    // The program must read the count back: a request for 1 gives 2, a request for 100 gives 32.
    r.count = std::clamp<uint32_t>(r.count, 2, 32);
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t image = ImageSize(d.fourcc, d.width, d.height);
    d.bufferLength = d.config.shortBuffer ? image / 2 : image;
    // Rounding to whole pages: with 4096-byte pages, 460800 bytes for NV12 at 640x480 take 113
    // pages, 462848 bytes, while 614400 bytes for YUYV are exactly 150 pages.
    d.bufferStride = (d.bufferLength + page - 1) / page * page;
    const int fd = static_cast<int>(::syscall(SYS_memfd_create, "fakecam-buffers", MFD_CLOEXEC));
    if (fd < 0)
        return Fail(ENOMEM);
    d.memorySize = d.bufferStride * r.count;
    // A new memfd has length 0, and touching a mapping beyond the end of its file raises SIGBUS,
    // so it is sized before anything is mapped.
    if (ftruncate(fd, static_cast<off_t>(d.memorySize)) != 0) {
        RealClose(fd);
        return Fail(ENOMEM);
    }
    // Shared, so what PaintFrame writes here appears in the program's mappings of the same file.
    void* memory = RealMmap(nullptr, d.memorySize, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (memory == MAP_FAILED) {
        RealClose(fd);
        return Fail(ENOMEM);
    }
    d.memory = static_cast<uint8_t*>(memory);
    // The deleter closes the descriptor when the last holder lets go, be it the device or an
    // SMapping. The error paths above close it by hand because this pointer doesn't exist there
    // yet.
    d.memfd = std::shared_ptr<int>(new int(fd), [](int* p) {
        RealClose(*p);
        delete p;
    });
    d.buffers.resize(r.count);
    for (uint32_t i = 0; i < r.count; ++i)
        d.buffers[i].offset = i * d.bufferStride;
    // From here on other open files get EBUSY, until the buffers are freed.
    d.owner = f;
    PreparePictures(d);
    return 0;
}

int DoQbuf(SDevice& d, SOpenFile* f, v4l2_buffer& b) {
    if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.memory != V4L2_MEMORY_MMAP)
        return Fail(EINVAL);
    if (QueueBusy(d, f))
        return Fail(EBUSY);
    // A buffer must be in the program's hands: queueing one twice, or one that is filled but not
    // yet dequeued, gives EINVAL. The index test also covers the case of no buffers at all.
    if (b.index >= d.buffers.size() || d.buffers[b.index].state != SBuffer::kUser)
        return Fail(EINVAL);
    d.buffers[b.index].state = SBuffer::kQueued;
    d.queued.push_back(b.index);
    FillBuffer(d, b.index, b);
    return 0;
}

// Asks the kernel for the flags of the memfd behind the descriptor, so a change the program makes
// with fcntl after opening counts too.
bool NonBlocking(int fd) {
    REAL(fcntl);
    return real_fcntl(fd, F_GETFL) & O_NONBLOCK;
}

// Waits for a filled buffer. The lock comes from DoIoctl and is released during the sleep, when
// other threads may stop the stream, close the device or take the frame, so each round repeats all
// the checks from the start.
int DoDqbuf(int fd, SOpenFile* f, v4l2_buffer& b, std::unique_lock<std::mutex>& lock) {
    for (;;) {
        SDevice& d = Device();
        if (!Alive(d, *f))
            return Fail(ENODEV);
        if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.memory != V4L2_MEMORY_MMAP)
            return Fail(EINVAL);
        if (QueueBusy(d, f))
            return Fail(EBUSY);
        if (!d.streaming)
            return Fail(EINVAL);
        Advance(d, NowNs());
        // Advance may just have unplugged the camera, which also emptied the queue.
        if (!d.present)
            return Fail(ENODEV);
        if (!d.done.empty()) {
            const uint32_t index = d.done.front();
            // The oldest filled buffer goes back to the program, its state changing together with
            // its removal from the queue. FillBuffer must come after the change, because the flags
            // it reports depend on the state.
            d.done.pop_front();
            d.buffers[index].state = SBuffer::kUser;
            FillBuffer(d, index, b);
            return 0;
        }
        if (NonBlocking(fd))
            return Fail(EAGAIN);
        if (d.queued.empty())
            return Fail(EINVAL); // would wait for ever
        // Copied while the lock is still held, since another thread can move nextFrameNs during
        // the sleep.
        const int64_t wake = d.nextFrameNs;
        lock.unlock();
        SleepUntil(wake);
        lock.lock();
    }
}

int DoStreamon(SDevice& d, SOpenFile* f, const int& type) {
    if (type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return Fail(EINVAL);
    if (QueueBusy(d, f) || d.config.busy)
        return Fail(EBUSY);
    if (d.buffers.empty())
        return Fail(EINVAL);
    // A second STREAMON succeeds without touching the schedule of the running stream.
    if (d.streaming)
        return 0;
    d.streaming = true;
    // The first frame is due one interval after the start, not at once.
    d.nextFrameNs = NowNs() + FrameIntervalNs(d);
    return 0;
}

int DoStreamoff(SDevice& d, SOpenFile* f, const int& type) {
    if (type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
        return Fail(EINVAL);
    if (QueueBusy(d, f))
        return Fail(EBUSY);
    // Frames not yet dequeued are lost, and all buffers return to the program while staying
    // allocated. They must be queued again before the next stream delivers anything.
    d.streaming = false;
    d.queued.clear();
    d.done.clear();
    for (SBuffer& b : d.buffers)
        b.state = SBuffer::kUser;
    return 0;
}

// Serves VIDIOC_S_EXT_CTRLS with apply true and VIDIOC_TRY_EXT_CTRLS with apply false. Both run
// the same checks on d.values, and the try restores the old values at the end.
int SetControls(SDevice& d, v4l2_ext_controls& ec, bool apply) {
    const char* call = apply ? "S_EXT_CTRLS" : nullptr;
    if (ec.count > 1024)
        return Fail(EINVAL);
    // Checked one after another, each against the values set before it.
    std::map<uint32_t, int32_t> saved = d.values;
    // The order counts: with automatic exposure on, auto_exposure=1 followed by
    // exposure_time_absolute=100 works, because the first releases the second. The other way round
    // the call fails with EIO and error_idx 0.
    for (uint32_t i = 0; i < ec.count; ++i) {
        v4l2_ext_control& x = ec.controls[i];
        const SControlDef* c = FindControl(x.id);
        int32_t value = x.value;
        const int err = c ? CheckControl(d, *c, value) : EINVAL;
        if (call)
            LogControl(call, c, x.id, x.value, err);
        if (err) {
            // One refused control undoes those set before it in the same call, so the device keeps
            // either all of the new values or none.
            d.values = saved;
            ec.error_idx = i;
            return Fail(err);
        }
        d.values[c->id] = value;
        // The program gets the clamped and rounded value back, as it would from a driver.
        x.value = value;
    }
    if (!apply)
        d.values = saved;
    return 0;
}

// QUERYCTRL and QUERY_EXT_CTRL, whose common fields have the same names.
template <typename Query> int QueryControl(const SDevice& d, Query& q) {
    // The lookup needs the id and its flags from q, so it must come before the memset.
    const SControlDef* ctl = NextControl(q.id);
    if (!ctl)
        return Fail(EINVAL);
    std::memset(&q, 0, sizeof q);
    q.id = ctl->id;
    q.type = ctl->type;
    // A title longer than the structure's name field is cut off and still ends in a zero byte.
    std::snprintf(reinterpret_cast<char*>(q.name), sizeof q.name, "%s", ctl->title);
    q.minimum = ctl->minimum;
    q.maximum = ctl->maximum;
    q.step = ctl->step;
    q.default_value = ctl->def;
    q.flags = ControlFlags(d, *ctl);
    return 0;
}

int DoIoctl(int fd, unsigned long wideRequest, void* arg) {
    // The kernel takes 32 bits: callers that pass an int sign-extend it.
    const uint32_t request = static_cast<uint32_t>(wideRequest);
    // Held for the whole call, so two threads' ioctls run one after the other. DoDqbuf gets the
    // lock object to release it while it sleeps.
    std::unique_lock lock(g_lock);
    SDevice& d = Device();
    const std::shared_ptr<SOpenFile> file = FileOf(fd);
    if (!file)
        return Fail(EBADF);
    SOpenFile* f = file.get();
    // One test ahead of the switch covers all requests, so after an unplug even a request the
    // camera doesn't know gives ENODEV.
    if (!Alive(d, *f))
        return Fail(ENODEV);
    // LOG_STATUS takes no argument; any other request without one gives EFAULT instead of a crash
    // below.
    if (!arg && request != VIDIOC_LOG_STATUS)
        return Fail(EFAULT);
    const SConfig& c = d.config;

    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto& cap = *static_cast<v4l2_capability*>(arg);
        std::memset(&cap, 0, sizeof cap);
        std::snprintf(reinterpret_cast<char*>(cap.driver), sizeof cap.driver, "fakecam");
        std::snprintf(reinterpret_cast<char*>(cap.card), sizeof cap.card, "%s", c.card.c_str());
        std::snprintf(reinterpret_cast<char*>(cap.bus_info), sizeof cap.bus_info,
                      "usb-0000:00:14.0-%u", c.minor + 1);
        cap.version = (6u << 16) | (1u << 8);
        cap.device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING | V4L2_CAP_EXT_PIX_FORMAT;
        // V4L2_CAP_DEVICE_CAPS tells programs that device_caps is filled in and describes this
        // node.
        cap.capabilities = cap.device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto& e = *static_cast<v4l2_fmtdesc*>(arg);
        // EINVAL for the first index past the end is how a program learns that the enumeration is
        // complete.
        if (e.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || e.index >= c.formats.size())
            return Fail(EINVAL);
        // Saved because the memset clears the structure that also carried the question.
        const uint32_t index = e.index, type = e.type;
        const SFormatDef* f2 = FindFormat(c.formats[index]);
        std::memset(&e, 0, sizeof e);
        e.index = index;
        e.type = type;
        e.pixelformat = f2->fourcc;
        e.flags = f2->compressed ? V4L2_FMT_FLAG_COMPRESSED : 0;
        std::snprintf(reinterpret_cast<char*>(e.description), sizeof e.description, "%s",
                      f2->description);
        return 0;
    }
    case VIDIOC_G_FMT:
    case VIDIOC_S_FMT:
    case VIDIOC_TRY_FMT: {
        auto& fmt = *static_cast<v4l2_format*>(arg);
        if (fmt.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return Fail(EINVAL);
        if (request == VIDIOC_G_FMT) {
            CurrentFormat(d, fmt.fmt.pix);
            return 0;
        }
        // The buffers were sized for the current format, so it can't change while they exist; a
        // program has to call REQBUFS with 0 first. TRY_FMT changes nothing and is allowed at any
        // time.
        if (request == VIDIOC_S_FMT && (c.busy || QueueBusy(d, f) || !d.buffers.empty()))
            return Fail(EBUSY);
        TryFormat(d, fmt.fmt.pix);
        if (request == VIDIOC_S_FMT) {
            d.fourcc = fmt.fmt.pix.pixelformat;
            d.width = fmt.fmt.pix.width;
            d.height = fmt.fmt.pix.height;
        }
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto& e = *static_cast<v4l2_frmsizeenum*>(arg);
        if (std::find(c.formats.begin(), c.formats.end(), e.pixel_format) == c.formats.end())
            return Fail(EINVAL);
        if (c.stepwise) {
            // A stepwise range is described by a single entry, so index 1 already ends the
            // enumeration.
            if (e.index != 0)
                return Fail(EINVAL);
            e.type = V4L2_FRMSIZE_TYPE_STEPWISE;
            e.stepwise = {c.stepMin.w, c.stepMax.w, c.step.w, c.stepMin.h, c.stepMax.h, c.step.h};
            return 0;
        }
        if (e.index >= c.sizes.size())
            return Fail(EINVAL);
        e.type = V4L2_FRMSIZE_TYPE_DISCRETE;
        // A refused size is listed here as well; only S_FMT and TRY_FMT replace it.
        e.discrete = {c.sizes[e.index].w, c.sizes[e.index].h};
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto& e = *static_cast<v4l2_frmivalenum*>(arg);
        v4l2_pix_format pix{};
        pix.pixelformat = e.pixel_format;
        pix.width = e.width;
        pix.height = e.height;
        // A format and size are supported exactly if TryFormat gives them back unchanged. A size
        // it replaces thus has no intervals, and all supported ones share the same list of rates.
        TryFormat(d, pix);
        if (pix.pixelformat != e.pixel_format || pix.width != e.width || pix.height != e.height ||
            e.index >= c.fps.size())
            return Fail(EINVAL);
        e.type = V4L2_FRMIVAL_TYPE_DISCRETE;
        e.discrete = {1, c.fps[e.index]};
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto& p = *static_cast<v4l2_streamparm*>(arg);
        if (p.type != V4L2_BUF_TYPE_VIDEO_CAPTURE)
            return Fail(EINVAL);
        if (request == VIDIOC_S_PARM) {
            // The schedule of a running stream is built on the present interval, so the rate can't
            // change before STREAMOFF.
            if (d.streaming)
                return Fail(EBUSY);
            const v4l2_fract t = p.parm.capture.timeperframe;
            // A zero in either part means no particular wish and leaves the rate as it is. It also
            // avoids the division by zero below.
            if (t.numerator && t.denominator) {
                const double want = double(t.denominator) / t.numerator;
                uint32_t best = c.fps.front();
                // Takes the nearest rate offered. With 30 and 15, a request for 1/20 s is 10 away
                // from 30 and 5 away from 15, so 15 is chosen; on a tie the earlier one stays.
                for (uint32_t fps : c.fps)
                    if (std::fabs(fps - want) < std::fabs(best - want))
                        best = fps;
                d.fps = best;
            }
        }
        // The program's request was copied to t before this clears it. The answer is filled in for
        // G_PARM and S_PARM alike, so the caller sees the rate it really got.
        std::memset(&p.parm.capture, 0, sizeof p.parm.capture);
        p.parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        p.parm.capture.timeperframe = {1, d.fps};
        return 0;
    }
    case VIDIOC_ENUMINPUT: {
        auto& in = *static_cast<v4l2_input*>(arg);
        if (in.index != 0)
            return Fail(EINVAL);
        std::memset(&in, 0, sizeof in);
        std::snprintf(reinterpret_cast<char*>(in.name), sizeof in.name, "Camera 1");
        in.type = V4L2_INPUT_TYPE_CAMERA;
        return 0;
    }
    case VIDIOC_G_INPUT:
        *static_cast<int*>(arg) = 0;
        return 0;
    case VIDIOC_S_INPUT:
        return *static_cast<int*>(arg) == 0 ? 0 : Fail(EINVAL);
    case VIDIOC_G_PRIORITY:
        *static_cast<uint32_t*>(arg) = V4L2_PRIORITY_DEFAULT;
        return 0;
    // Accepted without effect; the priority read back stays the default.
    case VIDIOC_S_PRIORITY:
        return 0;
    case VIDIOC_LOG_STATUS:
        return 0;

    case VIDIOC_QUERYCTRL:
        return QueryControl(d, *static_cast<v4l2_queryctrl*>(arg));
    case VIDIOC_QUERY_EXT_CTRL: {
        auto& q = *static_cast<v4l2_query_ext_ctrl*>(arg);
        if (QueryControl(d, q) != 0)
            return -1;
        // These fields exist in the extended structure only, so the shared template can't set
        // them.
        q.elem_size = sizeof(int32_t);
        q.elems = 1;
        return 0;
    }
    case VIDIOC_QUERYMENU: {
        auto& m = *static_cast<v4l2_querymenu*>(arg);
        const SControlDef* ctl = FindControl(m.id);
        // The range has to be tested before the name is read from the array, and an index without
        // a name is refused. Programs that list a menu are expected to skip such gaps.
        if (!ctl || ctl->type != V4L2_CTRL_TYPE_MENU || m.index < uint32_t(ctl->minimum) ||
            m.index > uint32_t(ctl->maximum) || !ctl->menu[m.index])
            return Fail(EINVAL);
        m.reserved = 0;
        std::snprintf(reinterpret_cast<char*>(m.name), sizeof m.name, "%s", ctl->menu[m.index]);
        return 0;
    }
    case VIDIOC_G_CTRL: {
        auto& x = *static_cast<v4l2_control*>(arg);
        if (!FindControl(x.id))
            return Fail(EINVAL);
        x.value = d.values[x.id];
        return 0;
    }
    case VIDIOC_S_CTRL: {
        auto& x = *static_cast<v4l2_control*>(arg);
        const SControlDef* ctl = FindControl(x.id);
        int32_t value = x.value;
        const int err = ctl ? CheckControl(d, *ctl, value) : EINVAL;
        // Logged before the error return, so refused attempts appear in the log too. Both the
        // given and the adjusted value exist at this point, and the given one is logged.
        LogControl("S_CTRL", ctl, x.id, x.value, err);
        if (err)
            return Fail(err);
        d.values[x.id] = x.value = value;
        return 0;
    }
    case VIDIOC_G_EXT_CTRLS: {
        auto& ec = *static_cast<v4l2_ext_controls*>(arg);
        for (uint32_t i = 0; i < ec.count; ++i) {
            const SControlDef* ctl = FindControl(ec.controls[i].id);
            if (!ctl) {
                ec.error_idx = i;
                return Fail(EINVAL);
            }
            // With V4L2_CTRL_WHICH_DEF_VAL the program asks for the table's default, which a value
            // from FAKECAM_CONTROL_VALUES doesn't alter.
            ec.controls[i].value =
                ec.which == V4L2_CTRL_WHICH_DEF_VAL ? ctl->def : d.values[ctl->id];
        }
        return 0;
    }
    case VIDIOC_S_EXT_CTRLS:
        return SetControls(d, *static_cast<v4l2_ext_controls*>(arg), true);
    case VIDIOC_TRY_EXT_CTRLS:
        return SetControls(d, *static_cast<v4l2_ext_controls*>(arg), false);

    case VIDIOC_REQBUFS:
        return DoReqbufs(d, f, *static_cast<v4l2_requestbuffers*>(arg));
    case VIDIOC_QUERYBUF: {
        auto& b = *static_cast<v4l2_buffer*>(arg);
        if (b.type != V4L2_BUF_TYPE_VIDEO_CAPTURE || b.index >= d.buffers.size())
            return Fail(EINVAL);
        FillBuffer(d, b.index, b);
        return 0;
    }
    case VIDIOC_QBUF:
        return DoQbuf(d, f, *static_cast<v4l2_buffer*>(arg));
    case VIDIOC_DQBUF:
        return DoDqbuf(fd, f, *static_cast<v4l2_buffer*>(arg), lock);
    case VIDIOC_STREAMON:
        return DoStreamon(d, f, *static_cast<int*>(arg));
    case VIDIOC_STREAMOFF:
        return DoStreamoff(d, f, *static_cast<int*>(arg));
    default:
        // ENOTTY is the kernel's answer for a request a driver doesn't implement; programs take it
        // as "not supported" and not as a bad argument.
        return Fail(ENOTTY);
    }
}

// -------------------------------------------------------- descriptors, maps

int OpenNode(const char* path, int flags) {
    // Returns the new descriptor, -1 with errno set, or -2 for one of our directories. OpenHook
    // turns the -2 into a real open. The lock is taken here, so the caller must not hold it.
    const SPathInfo info = Classify(path);
    std::lock_guard lock(g_lock);
    SDevice& d = Device();
    UpdatePlug(d, NowNs());
    if (!d.present)
        return Fail(ENOENT);
    if (info.kind == EPath::kDir)
        return -2; // a directory of ours: not handled here
    // The node exists at this point, so an exclusive create must fail, as it would on a real file
    // system.
    if ((flags & O_CREAT) && (flags & O_EXCL))
        return Fail(EEXIST);
    if (flags & O_DIRECTORY)
        return Fail(ENOTDIR);
    if (d.config.denied)
        return Fail(EACCES);
    const std::string name = "fakecam:" + d.config.nodeName;
    // A real descriptor from the kernel, so its number can't clash with others the program opens,
    // and functions that aren't hooked have something valid to work on.
    const int fd = static_cast<int>(
        ::syscall(SYS_memfd_create, name.c_str(), (flags & O_CLOEXEC) ? MFD_CLOEXEC : 0u));
    if (fd < 0)
        return -1;
    // IsOurFd treats numbers outside the table as foreign, so such a descriptor could never be
    // served.
    if (fd >= kMaxFd) {
        RealClose(fd);
        return Fail(EMFILE);
    }
    if (flags & O_NONBLOCK) {
        // The flag is put on the memfd itself, which is where NonBlocking looks for it.
        REAL(fcntl);
        real_fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    // Each open gets its own SOpenFile, marked with the present generation; only duplicated
    // descriptors share one.
    Files()[fd] = std::make_shared<SOpenFile>(SOpenFile{d.generation});
    g_ourFd[fd] = 1;
    ++g_ourFdCount;
    return fd;
}

// Forgets a descriptor of ours; the last one of an open file releases its queue.
void ForgetFd(int fd) {
    // Called with g_lock held. A descriptor that isn't ours is ignored, so AdoptFd can call it for
    // any number.
    auto it = Files().find(fd);
    if (it == Files().end())
        return;
    std::shared_ptr<SOpenFile> file = it->second;
    Files().erase(it);
    g_ourFd[fd] = 0;
    --g_ourFdCount;
    // After the erase the local copy is the only reference if no duplicate is left. Only then, and
    // only if this file owns the queue, are the buffers freed, which also ends the stream as
    // closing a real device does.
    if (file.use_count() == 1 && Device().owner == file.get())
        FreeBuffers(Device());
}

void AdoptFd(int oldfd, int newfd) {
    if (newfd < 0 || newfd >= kMaxFd)
        return;
    std::lock_guard lock(g_lock);
    // dup2 and dup3 silently close whatever newfd was before. If that was one of ours it must be
    // forgotten here, even when oldfd is an ordinary file.
    ForgetFd(newfd);
    if (auto file = FileOf(oldfd)) {
        Files()[newfd] = file;
        g_ourFd[newfd] = 1;
        ++g_ourFdCount;
    }
}

void* MapBuffer(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    std::lock_guard lock(g_lock);
    SDevice& d = Device();
    const std::shared_ptr<SOpenFile> file = FileOf(fd);
    if (!file || !Alive(d, *file)) {
        errno = ENODEV;
        return MAP_FAILED;
    }
    // The mapping must be shared, for a private one needn't show frames painted later. Without a
    // memfd no buffers have been requested yet.
    if (!(flags & MAP_SHARED) || !d.memfd) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    const auto it = std::find_if(d.buffers.begin(), d.buffers.end(),
                                 [offset](const SBuffer& b) { return off_t(b.offset) == offset; });
    // The offset has to be exactly one that QUERYBUF reported. The length may go up to the
    // page-rounded size, so a program that rounds up by itself is served too.
    if (it == d.buffers.end() || length == 0 || length > d.bufferStride) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // The buffer, then a guard page that faults.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t mapped = (length + page - 1) / page * page;
    // Reserves the buffer's pages and one more in a single step, all inaccessible. Mapping the
    // memfd over the front part then leaves the last page as the guard, and no other mapping can
    // slip in between. addr is only a hint here.
    void* area = RealMmap(addr, mapped + page, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (area == MAP_FAILED)
        return MAP_FAILED;
    if (RealMmap(area, mapped, prot, MAP_SHARED | MAP_FIXED, *d.memfd, offset) == MAP_FAILED) {
        // Saved because the cleanup's munmap could overwrite the reason for the failure.
        const int err = errno;
        RealMunmap(area, mapped + page);
        errno = err;
        return MAP_FAILED;
    }
    // Stored with the guard page included, so that UnmapBuffer removes both. The copy of memfd
    // keeps the file open for as long as the mapping is listed.
    Mappings()[reinterpret_cast<uintptr_t>(area)] = {mapped + page, d.memfd};
    ++g_mappingCount;
    return area;
}

// -1 when addr is none of ours.
int UnmapBuffer(void* addr) {
    std::lock_guard lock(g_lock);
    // Found by the start address alone; an address inside a mapping isn't recognised.
    auto it = Mappings().find(reinterpret_cast<uintptr_t>(addr));
    if (it == Mappings().end())
        return -1;
    // Uses the recorded length and not the program's, which knows nothing of the guard page.
    RealMunmap(addr, it->second.length);
    Mappings().erase(it);
    --g_mappingCount;
    return 0;
}

// ------------------------------------------------------------ poll, select

// What poll would report for one of our descriptors, and when that may change.
short Readiness(int fd, short events, int64_t& wakeNs) {
    // Runs Advance, so polling is also what makes frames come into being. It takes g_lock itself
    // and never waits; the caller does the waiting, up to the time left in wakeNs.
    std::lock_guard lock(g_lock);
    SDevice& d = Device();
    const std::shared_ptr<SOpenFile> file = FileOf(fd);
    if (!file)
        return POLLNVAL;
    if (!Alive(d, *file))
        return POLLERR | POLLHUP | POLLPRI;
    // A poll before STREAMON, or on a queue held by another file, reports an error at once instead
    // of waiting for a frame that can't come.
    if (QueueBusy(d, file.get()) || !d.streaming)
        return POLLERR;
    Advance(d, NowNs());
    if (!d.present)
        return POLLERR | POLLHUP | POLLPRI;
    // Masked by what the program asked for, so a poll without POLLIN or POLLRDNORM isn't woken by
    // a frame.
    if (!d.done.empty())
        return events & (POLLIN | POLLRDNORM);
    // wakeNs is only ever lowered, so after several descriptors it holds the earliest time. With
    // no buffer queued the next frame would be dropped and is no reason to wake up.
    if (!d.queued.empty())
        wakeNs = std::min(wakeNs, d.nextFrameNs);
    // Without a queued buffer the next frame time still matters here, because the camera may
    // vanish then and the waiting program has to be told.
    if (d.config.unplugAfter > 0 && !d.unplugDone)
        wakeNs = std::min(wakeNs, d.nextFrameNs);
    return 0;
}

// Milliseconds to wait: until the deadline or the next frame, rounded up.
int WaitMs(int64_t now, int64_t deadlineNs, int64_t wakeNs) {
    const int64_t until = std::min(deadlineNs, wakeNs);
    // Neither a timeout nor a frame in sight: -1 makes poll wait without limit.
    if (until == INT64_MAX)
        return -1;
    if (until <= now)
        return 0;
    // Rounded up, so 1 ns becomes 1 ms. Rounding down would give 0 just before a frame is due and
    // turn the caller's loop into a busy wait. The upper limit keeps the result within an int.
    return static_cast<int>(std::min<int64_t>((until - now + 999999) / 1000000, 1 << 30));
}

int PollOurs(pollfd* fds, nfds_t n, int timeoutMs, const sigset_t* sigmask) {
    const int64_t start = NowNs();
    // The deadline is fixed once because the loop may wait several times; counting timeoutMs anew
    // each time would stretch the total.
    const int64_t deadline = timeoutMs < 0 ? INT64_MAX : start + int64_t(timeoutMs) * 1000000;
    std::vector<pollfd> others(fds, fds + n);
    for (;;) {
        int64_t wake = INT64_MAX;
        int ready = 0;
        for (nfds_t i = 0; i < n; ++i) {
            // Tested again on each round, since another thread can close or duplicate descriptors
            // during the wait. For our own, fd -1 makes the real poll skip the entry.
            if (IsOurFd(fds[i].fd)) {
                fds[i].revents = Readiness(fds[i].fd, fds[i].events, wake);
                ready += fds[i].revents != 0;
                others[i].fd = -1;
            } else {
                others[i].fd = fds[i].fd;
            }
        }
        const int64_t now = NowNs();
        // If one of ours is ready already, the others are still asked, but with no wait, so a
        // single call reports both kinds.
        const int wait = ready ? 0 : WaitMs(now, deadline, wake);
        int r;
        if (sigmask) {
            REAL(ppoll);
            timespec ts{wait / 1000, (wait % 1000) * 1000000L};
            r = real_ppoll(others.data(), n, wait < 0 ? nullptr : &ts, sigmask);
        } else {
            REAL(poll);
            r = real_poll(others.data(), n, wait);
        }
        // An interruption by a signal goes straight back to the program, as poll itself does it.
        if (r < 0)
            return r;
        for (nfds_t i = 0; i < n; ++i)
            if (!IsOurFd(fds[i].fd))
                fds[i].revents = others[i].revents;
        // Otherwise the wait ended because a frame was due, and the next round lets Readiness
        // fetch it. With a timeout of 100 ms and a frame due in 20 ms, the first wait lasts about
        // 20 ms.
        if (r + ready > 0 || NowNs() >= deadline)
            return r + ready;
    }
}

bool AnyOurs(const pollfd* fds, nfds_t n) {
    // A program that hasn't opened the camera pays for one atomic read per poll and no more.
    if (g_ourFdCount.load(std::memory_order_relaxed) == 0)
        return false;
    for (nfds_t i = 0; i < n; ++i)
        if (IsOurFd(fds[i].fd))
            return true;
    return false;
}

int SelectOurs(int nfds, fd_set* readfds, fd_set* writefds, fd_set* exceptfds, timeval* timeout) {
    const int64_t start = NowNs();
    const int64_t deadline =
        timeout ? start + int64_t(timeout->tv_sec) * 1000000000 + int64_t(timeout->tv_usec) * 1000
                : INT64_MAX;
    // select overwrites its sets with the result, so the program's originals are kept here and
    // copied afresh on each round.
    fd_set inR, inW, inE;
    FD_ZERO(&inR);
    FD_ZERO(&inW);
    FD_ZERO(&inE);
    if (readfds)
        inR = *readfds;
    if (writefds)
        inW = *writefds;
    if (exceptfds)
        inE = *exceptfds;
    for (;;) {
        fd_set r = inR, w = inW, e = inE;
        fd_set oursR, oursW, oursE;
        FD_ZERO(&oursR);
        FD_ZERO(&oursW);
        FD_ZERO(&oursE);
        int64_t wake = INT64_MAX;
        int ready = 0;
        for (int fd = 0; fd < nfds; ++fd) {
            const bool inAny = FD_ISSET(fd, &inR) || FD_ISSET(fd, &inW) || FD_ISSET(fd, &inE);
            if (!inAny || !IsOurFd(fd))
                continue;
            const short ev = Readiness(fd, POLLIN | POLLRDNORM, wake);
            // Our descriptors leave the sets given to the real select, which would otherwise
            // report the memfd behind them as ready at once. Their results are gathered in oursR,
            // oursW and oursE.
            FD_CLR(fd, &r), FD_CLR(fd, &w), FD_CLR(fd, &e);
            // An error or hang-up counts as readable too, so that the program wakes up and learns
            // the reason from its next ioctl.
            if (FD_ISSET(fd, &inR) && (ev & (POLLIN | POLLERR | POLLHUP)))
                FD_SET(fd, &oursR), ++ready;
            if (FD_ISSET(fd, &inW) && (ev & POLLERR))
                FD_SET(fd, &oursW), ++ready;
            if (FD_ISSET(fd, &inE) && (ev & POLLPRI))
                FD_SET(fd, &oursE), ++ready;
        }
        const int64_t now = NowNs();
        const int waitMs = ready ? 0 : WaitMs(now, deadline, wake);
        timeval tv{waitMs / 1000, (waitMs % 1000) * 1000};
        REAL(select);
        const int n = real_select(nfds, readfds ? &r : nullptr, writefds ? &w : nullptr,
                                  exceptfds ? &e : nullptr, waitMs < 0 ? nullptr : &tv);
        if (n < 0)
            return n;
        // Our results are merged into the sets only when the call is about to return. On a mere
        // wake-up for a frame the loop starts again from the originals.
        if (n + ready > 0 || NowNs() >= deadline) {
            for (int fd = 0; fd < nfds; ++fd) {
                if (FD_ISSET(fd, &oursR))
                    FD_SET(fd, &r);
                if (FD_ISSET(fd, &oursW))
                    FD_SET(fd, &w);
                if (FD_ISSET(fd, &oursE))
                    FD_SET(fd, &e);
            }
            if (readfds)
                *readfds = r;
            if (writefds)
                *writefds = w;
            if (exceptfds)
                *exceptfds = e;
            // Linux's select stores the time left in the timeout, and programs that loop over it
            // rely on that. Without a timeout the deadline is INT64_MAX and nothing is written.
            if (timeout) {
                const int64_t left = std::max<int64_t>(0, deadline - NowNs());
                timeout->tv_sec = left / 1000000000;
                timeout->tv_usec = (left % 1000000000) / 1000;
            }
            // Counts bits and not descriptors, as select does: one that is ready in two sets
            // counts twice.
            return n + ready;
        }
    }
}

bool SelectHasOurs(int nfds, fd_set* r, fd_set* w, fd_set* e) {
    if (g_ourFdCount.load(std::memory_order_relaxed) == 0)
        return false;
    // An fd_set has no bits beyond FD_SETSIZE, so the loop stops there even for a larger nfds.
    for (int fd = 0; fd < nfds && fd < FD_SETSIZE; ++fd)
        if (IsOurFd(fd) &&
            ((r && FD_ISSET(fd, r)) || (w && FD_ISSET(fd, w)) || (e && FD_ISSET(fd, e))))
            return true;
    return false;
}

// ------------------------------------------------------------- directories

// A listing of one of our directories, or extra entries after a real one's.
struct SDirState {
    std::vector<std::pair<std::string, unsigned char>> extra;
    size_t next = 0;
    bool fake = false; // no real DIR behind it
    // The storage ReadDir returns a pointer to. It is overwritten by the next call for the same
    // directory and goes away with CloseDir, as with libc's readdir.
    dirent64 entry{};
};

std::map<uintptr_t, SDirState>& Dirs() {
    // Guarded by g_lock. A std::map keeps its elements in place when others are added or removed,
    // which lets ReadDir use its entry while the lock is released.
    static auto* dirs = new std::map<uintptr_t, SDirState>;
    return *dirs;
}

// Our entries in directory `path` ("/dev", "/dev/v4l", "/dev/v4l/by-id", ...).
std::vector<std::pair<std::string, unsigned char>> OurEntries(const std::string& path) {
    std::vector<std::pair<std::string, unsigned char>> entries;
    SDevice& d = Device();
    std::string dir = path;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    {
        // The lock covers just the question of whether the camera is there; the configuration read
        // below doesn't change. OpenDir must not hold the lock when it calls this.
        std::lock_guard lock(g_lock);
        UpdatePlug(d, NowNs());
        if (!d.present)
            return entries;
    }
    // "/dev/video0" gives "/dev". A node directly under the root gives an empty string, which the
    // next line turns into "/".
    const std::string nodeDir = d.config.node.substr(0, d.config.node.rfind('/'));
    if (dir == (nodeDir.empty() ? "/" : nodeDir))
        entries.emplace_back(d.config.nodeName, DT_CHR);
    for (const std::string& link : d.config.links) {
        const std::string full = "/dev/v4l/" + link;
        const std::string parent = full.substr(0, full.rfind('/'));
        const std::string leaf = full.substr(full.rfind('/') + 1);
        // Skips names already present: with a by-id and a by-path link, "v4l" would otherwise
        // appear twice in /dev.
        auto add = [&entries](const std::string& name, unsigned char type) {
            for (auto& e : entries)
                if (e.first == name)
                    return;
            entries.emplace_back(name, type);
        };
        // Each link adds one name on each level: for by-id/NAME that is v4l in /dev, by-id in
        // /dev/v4l, and NAME itself in /dev/v4l/by-id.
        if (dir == "/dev")
            add("v4l", DT_DIR);
        else if (dir == "/dev/v4l")
            add(parent.substr(parent.rfind('/') + 1), DT_DIR);
        else if (dir == parent)
            add(leaf, DT_LNK);
    }
    return entries;
}

DIR* OpenDir(const char* path) {
    REAL(opendir);
    if (!path || std::strncmp(path, "/dev", 4) != 0)
        return real_opendir(path);
    // Collected before the real opendir, because the test below reads the errno that opendir left
    // and nothing may run in between.
    std::vector<std::pair<std::string, unsigned char>> entries = OurEntries(path);
    DIR* dir = real_opendir(path);
    // A directory is invented only if the real one doesn't exist. Where it does, for instance on a
    // machine with a camera of its own, our names are added to its listing.
    const bool fake = !dir && errno == ENOENT && !entries.empty();
    if (!dir && !fake)
        return nullptr;
    if (fake) {
        entries.insert(entries.begin(), {{".", DT_DIR}, {"..", DT_DIR}});
        // The address serves as a unique key in Dirs(). It isn't a real DIR, so each hooked
        // function must recognise it before it calls libc, and CloseDir frees it as the char array
        // it is.
        dir = reinterpret_cast<DIR*>(new char[1]); // a handle only we read
    }
    // A directory without names of ours isn't recorded, and its later calls go straight to libc.
    if (entries.empty())
        return dir;
    std::lock_guard lock(g_lock);
    SDirState& s = Dirs()[reinterpret_cast<uintptr_t>(dir)];
    s.extra = std::move(entries);
    s.fake = fake;
    ++g_dirCount;
    return dir;
}

dirent64* ReadDir(DIR* dir) {
    REAL(readdir64);
    if (g_dirCount.load(std::memory_order_relaxed) == 0)
        return real_readdir64(dir);
    std::unique_lock lock(g_lock);
    auto it = Dirs().find(reinterpret_cast<uintptr_t>(dir));
    // A directory that isn't recorded is read by libc, after the lock is released.
    if (it == Dirs().end()) {
        lock.unlock();
        return real_readdir64(dir);
    }
    SDirState& s = it->second;
    if (!s.fake) {
        // The lock isn't held over libc's readdir, which may have to wait for the file system.
        lock.unlock();
        // Real entries first, dropping any of the names we add.
        for (dirent64* e; (e = real_readdir64(dir));) {
            bool ours = false;
            // A real entry with the same name as one of ours is left out, so a name such as video0
            // is listed once, and with our type.
            for (const auto& x : s.extra)
                ours = ours || x.first == e->d_name;
            if (!ours)
                return e;
        }
        lock.lock();
    }
    // Null without touching errno means the end of the directory.
    if (s.next >= s.extra.size())
        return nullptr;
    const auto& [name, type] = s.extra[s.next++];
    std::memset(&s.entry, 0, sizeof s.entry);
    s.entry.d_ino = 4000 + s.next;
    s.entry.d_off = static_cast<off64_t>(s.next);
    s.entry.d_reclen = sizeof s.entry;
    s.entry.d_type = type;
    std::snprintf(s.entry.d_name, sizeof s.entry.d_name, "%s", name.c_str());
    return &s.entry;
}

int CloseDir(DIR* dir) {
    REAL(closedir);
    if (g_dirCount.load(std::memory_order_relaxed) > 0) {
        std::lock_guard lock(g_lock);
        auto it = Dirs().find(reinterpret_cast<uintptr_t>(dir));
        if (it != Dirs().end()) {
            // Copied before the erase, which destroys the element.
            const bool fake = it->second.fake;
            // Forgotten before the real closedir: libc may use the same address for the next
            // directory, and a left-over entry would add our names to that one.
            Dirs().erase(it);
            --g_dirCount;
            // The invented handle must never reach libc's closedir.
            if (fake) {
                delete[] reinterpret_cast<char*>(dir);
                return 0;
            }
        }
    }
    return real_closedir(dir);
}

// Takes g_lock and releases it again, so callers that go on to use the entry have to lock once
// more.
bool IsFakeDir(DIR* dir) {
    if (g_dirCount.load(std::memory_order_relaxed) == 0)
        return false;
    std::lock_guard lock(g_lock);
    auto it = Dirs().find(reinterpret_cast<uintptr_t>(dir));
    return it != Dirs().end() && it->second.fake;
}

// --------------------------------------------------------- the open family

int OpenHook(const char* path, int flags, mode_t mode, int (*real)(const char*, int, ...)) {
    if (std::string content; SysfsContent(path, content))
        return PathPresent(SPathInfo{EPath::kNode, {}}) ? ContentFd(content) : Fail(ENOENT);
    // The caller passes its own libc function as real, so a path that isn't ours goes on exactly
    // as the program called it.
    if (Classify(path).kind != EPath::kNone) {
        const int fd = OpenNode(path, flags);
        // -2 means one of our directories, which the real open handles below; any other result, -1
        // included, is final.
        if (fd != -2)
            return fd;
    }
    return real(path, flags, mode);
}

mode_t ModeArg(int flags, va_list ap) {
    return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
}

int StatHook(const char* path, struct stat* st, bool follow,
             int (*real)(const char*, struct stat*)) {
    bool handled = false;
    const int r = StatPath(path, st, follow, handled);
    return handled ? r : real(path, st);
}

// Describes the node without asking whether the camera is still there, so fstat on an open
// descriptor goes on working after an unplug.
int FstatOurs(int fd, struct stat* st) {
    FillStat(st, EPath::kNode, 0);
    (void)fd;
    return 0;
}

} // namespace

// ========================================================== the hooked calls

extern "C" {

// With LD_PRELOAD the loader resolves the program's open to this definition. The optional third
// argument has to be fetched before the call can be passed on, since a variadic argument list
// can't be forwarded as it is.
int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    REAL(open);
    return OpenHook(path, flags, mode, real_open);
}

int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    REAL(open64);
    return OpenHook(path, flags, mode, real_open64);
}

// glibc's headers call this entry when a program built with _FORTIFY_SOURCE opens a file without
// giving a mode. Such a program would slip past a hook on open alone; the other names ending in _2
// and _chk are here for the same reason.
int __open_2(const char* path, int flags) {
    REAL(open);
    return OpenHook(path, flags, 0, real_open);
}

int __open64_2(const char* path, int flags) {
    REAL(open64);
    return OpenHook(path, flags, 0, real_open64);
}

int openat(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    // For an absolute path dirfd has no meaning, and the call equals open. A relative path never
    // matches one of ours, so it goes on unchanged.
    if (path[0] == '/')
        return OpenHook(path, flags, mode, RealFunction<int (*)(const char*, int, ...)>("open"));
    REAL(openat);
    return real_openat(dirfd, path, flags, mode);
}

int openat64(int dirfd, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = ModeArg(flags, ap);
    va_end(ap);
    if (path[0] == '/')
        return OpenHook(path, flags, mode, RealFunction<int (*)(const char*, int, ...)>("open"));
    REAL(openat64);
    return real_openat64(dirfd, path, flags, mode);
}

int __openat_2(int dirfd, const char* path, int flags) {
    // Goes through the hooked openat above, so both share the same rules.
    return openat(dirfd, path, flags);
}

int __openat64_2(int dirfd, const char* path, int flags) {
    return openat64(dirfd, path, flags);
}

FILE* fopen(const char* path, const char* mode) {
    // libc's fopen opens the file inside libc and wouldn't pass through the open hook, so the
    // uevent text has to be served here too. Other paths, the node included, go on to libc.
    if (std::string content; SysfsContent(path, content)) {
        const int fd = PathPresent(SPathInfo{EPath::kNode, {}}) ? ContentFd(content) : Fail(ENOENT);
        return fd < 0 ? nullptr : fdopen(fd, mode);
    }
    REAL(fopen);
    return real_fopen(path, mode);
}

FILE* fopen64(const char* path, const char* mode) {
    if (std::string content; SysfsContent(path, content))
        return fopen(path, mode);
    REAL(fopen64);
    return real_fopen64(path, mode);
}

int close(int fd) {
    if (IsOurFd(fd)) {
        // Forgotten before the real close. Once the number is closed the kernel may give it to
        // another thread's open, and forgetting it afterwards could wipe out that new entry.
        std::lock_guard lock(g_lock);
        ForgetFd(fd);
    }
    return RealClose(fd);
}

int dup(int fd) {
    REAL(dup);
    const int r = real_dup(fd);
    // The copy shares the SOpenFile of the original, so either can use the queue, and the buffers
    // stay until both are closed.
    if (r >= 0 && IsOurFd(fd))
        AdoptFd(fd, r);
    return r;
}

int dup2(int oldfd, int newfd) {
    REAL(dup2);
    const int r = real_dup2(oldfd, newfd);
    // Equal numbers must be left out: dup2 does nothing then, but AdoptFd would forget newfd first
    // and find no file to adopt. The test covers newfd as well, because the kernel has closed what
    // was there before.
    if (r >= 0 && oldfd != newfd && (IsOurFd(oldfd) || IsOurFd(newfd)))
        AdoptFd(oldfd, r);
    return r;
}

int dup3(int oldfd, int newfd, int flags) {
    REAL(dup3);
    const int r = real_dup3(oldfd, newfd, flags);
    // No test for equal numbers is needed, as dup3 fails with EINVAL for them.
    if (r >= 0 && (IsOurFd(oldfd) || IsOurFd(newfd)))
        AdoptFd(oldfd, r);
    return r;
}

int ioctl(int fd, unsigned long request, ...) {
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    // The number alone decides, so ioctls on terminals, sockets and other devices pass with one
    // table lookup.
    if (IsOurFd(fd))
        return DoIoctl(fd, request, arg);
    REAL(ioctl);
    return real_ioctl(fd, request, arg);
}

void* mmap(void* addr, size_t length, int prot, int flags, int fd, off_t offset) {
    // Anonymous mappings come with fd -1, which IsOurFd turns down, so they go directly to libc.
    if (IsOurFd(fd))
        return MapBuffer(addr, length, prot, flags, fd, offset);
    return RealMmap(addr, length, prot, flags, fd, offset);
}

void* mmap64(void* addr, size_t length, int prot, int flags, int fd, off64_t offset) {
    return mmap(addr, length, prot, flags, fd, offset);
}

int munmap(void* addr, size_t length) {
    // munmap is called often, by allocators among others. The count keeps such calls from taking
    // the lock while no camera buffer is mapped.
    if (g_mappingCount.load(std::memory_order_relaxed) > 0 && UnmapBuffer(addr) == 0)
        return 0;
    return RealMunmap(addr, length);
}

ssize_t read(int fd, void* buf, size_t count) {
    if (IsOurFd(fd)) {
        errno = EINVAL; // no read() I/O, as a UVC camera
        return -1;
    }
    REAL(read);
    return real_read(fd, buf, count);
}

int poll(pollfd* fds, nfds_t n, int timeout) {
    if (AnyOurs(fds, n))
        return PollOurs(fds, n, timeout, nullptr);
    REAL(poll);
    return real_poll(fds, n, timeout);
}

// The entry used by fortified programs; the extra size of the array is not needed here.
int __poll_chk(pollfd* fds, nfds_t n, int timeout, size_t) {
    return poll(fds, n, timeout);
}

int ppoll(pollfd* fds, nfds_t n, const timespec* ts, const sigset_t* sigmask) {
    if (AnyOurs(fds, n)) {
        // Rounded up to whole milliseconds, so 1500000 ns wait 2 ms and a very short timeout
        // doesn't shrink to none. -1 stands for no timeout.
        const int ms =
            ts ? static_cast<int>(ts->tv_sec * 1000 + (ts->tv_nsec + 999999) / 1000000) : -1;
        sigset_t none;
        sigemptyset(&none);
        return PollOurs(fds, n, ms, sigmask ? sigmask : &none);
    }
    REAL(ppoll);
    return real_ppoll(fds, n, ts, sigmask);
}

int __ppoll_chk(pollfd* fds, nfds_t n, const timespec* ts, const sigset_t* sigmask, size_t) {
    return ppoll(fds, n, ts, sigmask);
}

int select(int nfds, fd_set* r, fd_set* w, fd_set* e, timeval* timeout) {
    if (SelectHasOurs(nfds, r, w, e))
        return SelectOurs(nfds, r, w, e, timeout);
    REAL(select);
    return real_select(nfds, r, w, e, timeout);
}

int stat(const char* path, struct stat* st) {
    REAL(stat);
    return StatHook(path, st, true, real_stat);
}

int lstat(const char* path, struct stat* st) {
    REAL(lstat);
    return StatHook(path, st, false, real_lstat);
}

int stat64(const char* path, struct stat64* st) {
    bool handled = false;
    // The cast relies on struct stat and struct stat64 having the same layout, as they do in glibc
    // on x86-64. The other functions ending in 64 depend on it as well.
    const int r = StatPath(path, reinterpret_cast<struct stat*>(st), true, handled);
    REAL(stat64);
    return handled ? r : real_stat64(path, st);
}

int lstat64(const char* path, struct stat64* st) {
    bool handled = false;
    const int r = StatPath(path, reinterpret_cast<struct stat*>(st), false, handled);
    REAL(lstat64);
    return handled ? r : real_lstat64(path, st);
}

int fstat(int fd, struct stat* st) {
    if (IsOurFd(fd))
        return FstatOurs(fd, st);
    return RealFstat(fd, st);
}

int fstat64(int fd, struct stat64* st) {
    if (IsOurFd(fd))
        return FstatOurs(fd, reinterpret_cast<struct stat*>(st));
    REAL(fstat64);
    return real_fstat64(fd, st);
}

int fstatat(int dirfd, const char* path, struct stat* st, int flags) {
    // An empty path with AT_EMPTY_PATH means the descriptor itself, which makes the call an fstat.
    if (!path[0] && (flags & AT_EMPTY_PATH) && IsOurFd(dirfd))
        return FstatOurs(dirfd, st);
    bool handled = false;
    const int r = StatPath(path, st, !(flags & AT_SYMLINK_NOFOLLOW), handled);
    REAL(fstatat);
    return handled ? r : real_fstatat(dirfd, path, st, flags);
}

int fstatat64(int dirfd, const char* path, struct stat64* st, int flags) {
    return fstatat(dirfd, path, reinterpret_cast<struct stat*>(st), flags);
}

int statx(int dirfd, const char* path, int flags, unsigned int mask, struct statx* sx) {
    // The answer is first put together in a struct stat by the same functions as for the older
    // calls, then copied field by field, so stat and statx can't disagree on the node.
    struct stat st {};
    bool handled = false;
    int r = 0;
    if (!path[0] && (flags & AT_EMPTY_PATH) && IsOurFd(dirfd))
        handled = true, r = FstatOurs(dirfd, &st);
    else
        r = StatPath(path, &st, !(flags & AT_SYMLINK_NOFOLLOW), handled);
    if (!handled) {
        REAL(statx);
        return real_statx(dirfd, path, flags, mask, sx);
    }
    if (r != 0)
        return r;
    std::memset(sx, 0, sizeof *sx);
    sx->stx_mask = STATX_BASIC_STATS;
    sx->stx_mode = static_cast<uint16_t>(st.st_mode);
    sx->stx_nlink = static_cast<uint32_t>(st.st_nlink);
    sx->stx_gid = st.st_gid;
    sx->stx_ino = st.st_ino;
    sx->stx_size = static_cast<uint64_t>(st.st_size);
    sx->stx_blksize = static_cast<uint32_t>(st.st_blksize);
    // statx gives device numbers as separate major and minor parts, unlike the combined st_rdev.
    sx->stx_rdev_major = major(st.st_rdev);
    sx->stx_rdev_minor = minor(st.st_rdev);
    sx->stx_dev_major = major(st.st_dev);
    sx->stx_dev_minor = minor(st.st_dev);
    sx->stx_atime.tv_sec = sx->stx_mtime.tv_sec = sx->stx_ctime.tv_sec = st.st_mtime;
    return 0;
}

// The stat ABI of programs built against glibc before 2.33 (x86-64: the
// same struct stat).
int __xstat(int, const char* path, struct stat* st) {
    // The version argument is ignored. These entries call the hooked functions above and add no
    // rules of their own.
    return stat(path, st);
}
int __xstat64(int, const char* path, struct stat64* st) {
    return stat64(path, st);
}
int __lxstat(int, const char* path, struct stat* st) {
    return lstat(path, st);
}
int __lxstat64(int, const char* path, struct stat64* st) {
    return lstat64(path, st);
}
int __fxstat(int, int fd, struct stat* st) {
    return fstat(fd, st);
}
int __fxstat64(int, int fd, struct stat64* st) {
    return fstat64(fd, st);
}

int access(const char* path, int mode) {
    const SPathInfo info = Classify(path);
    if (info.kind != EPath::kNone) {
        if (!PathPresent(info))
            return Fail(ENOENT);
        // Agrees with the EACCES that open gives under the denied fault. A mere test for existence
        // still succeeds, so the program sees a node it may not use.
        if (info.kind != EPath::kDir && Device().config.denied && (mode & (R_OK | W_OK)))
            return Fail(EACCES);
        return 0;
    }
    REAL(access);
    return real_access(path, mode);
}

int faccessat(int dirfd, const char* path, int mode, int flags) {
    // A path of ours is absolute, so dirfd plays no part and access can answer; flags is not
    // looked at.
    if (Classify(path).kind != EPath::kNone)
        return access(path, mode);
    REAL(faccessat);
    return real_faccessat(dirfd, path, mode, flags);
}

ssize_t readlink(const char* path, char* buf, size_t size) {
    const SPathInfo info = Classify(path);
    if (info.kind == EPath::kLink) {
        if (!PathPresent(info))
            return Fail(ENOENT);
        // As with the real call, the result is cut to the buffer's size and has no zero byte at
        // the end; the return value is its length.
        const size_t n = std::min(size, info.target.size());
        std::memcpy(buf, info.target.data(), n);
        return static_cast<ssize_t>(n);
    }
    // The node and the directories exist but aren't links, for which readlink gives EINVAL. ENOENT
    // is kept for the time the camera is away.
    if (info.kind != EPath::kNone)
        return PathPresent(info) ? Fail(EINVAL) : Fail(ENOENT);
    REAL(readlink);
    return real_readlink(path, buf, size);
}

ssize_t readlinkat(int dirfd, const char* path, char* buf, size_t size) {
    // The hooked readlink does the work, as dirfd has no meaning for our absolute paths.
    if (Classify(path).kind != EPath::kNone)
        return readlink(path, buf, size);
    REAL(readlinkat);
    return real_readlinkat(dirfd, path, buf, size);
}

// No extended attributes (ls asks for them).
ssize_t getxattr(const char* path, const char* name, void* value, size_t size) {
    // ENODATA says that the attribute doesn't exist. Passed on to the kernel, the call would ask
    // about a path that may not be there, and give a different error from what stat suggests.
    if (Classify(path).kind != EPath::kNone)
        return Fail(ENODATA);
    REAL(getxattr);
    return real_getxattr(path, name, value, size);
}

ssize_t lgetxattr(const char* path, const char* name, void* value, size_t size) {
    if (Classify(path).kind != EPath::kNone)
        return Fail(ENODATA);
    REAL(lgetxattr);
    return real_lgetxattr(path, name, value, size);
}

ssize_t listxattr(const char* path, char* list, size_t size) {
    // A length of 0 is an empty list, which for this call is a success.
    if (Classify(path).kind != EPath::kNone)
        return 0;
    REAL(listxattr);
    return real_listxattr(path, list, size);
}

ssize_t llistxattr(const char* path, char* list, size_t size) {
    if (Classify(path).kind != EPath::kNone)
        return 0;
    REAL(llistxattr);
    return real_llistxattr(path, list, size);
}

DIR* opendir(const char* path) {
    return OpenDir(path);
}

struct dirent* readdir(DIR* dir) {
    // struct dirent and struct dirent64 have the same layout in glibc on x86-64, so one function
    // serves both.
    return reinterpret_cast<struct dirent*>(ReadDir(dir));
}

struct dirent64* readdir64(DIR* dir) {
    return ReadDir(dir);
}

int closedir(DIR* dir) {
    return CloseDir(dir);
}

void rewinddir(DIR* dir) {
    if (IsFakeDir(dir)) {
        std::lock_guard lock(g_lock);
        Dirs()[reinterpret_cast<uintptr_t>(dir)].next = 0;
        return;
    }
    REAL(rewinddir);
    real_rewinddir(dir);
}

int dirfd(DIR* dir) {
    // An invented directory has no descriptor behind it, and its handle would mean nothing to
    // libc's dirfd.
    if (IsFakeDir(dir))
        return Fail(ENOTSUP);
    REAL(dirfd);
    return real_dirfd(dir);
}

// Raw system calls, for programs (and libv4l2) that reach the device so.
long syscall(long number, ...) {
    va_list ap;
    va_start(ap, number);
    long a[6];
    // The number of arguments isn't known here, so six are taken, the most a Linux system call
    // has, and all of them are passed on.
    for (long& x : a)
        x = va_arg(ap, long);
    va_end(ap);
    static const auto real_syscall = RealFunction<long (*)(long, ...)>("syscall");
    // Without FAKECAM_HOOK=syscall everything falls through to the real call at the end, and a
    // program that uses raw calls doesn't see the camera.
    if (Device().config.hookSyscall) {
        const int fd = static_cast<int>(a[0]);
        switch (number) {
        case SYS_openat:
            // Only paths of ours take the way through the hook. All others stay raw system calls,
            // so their behaviour doesn't shift to that of the libc function.
            if (Classify(reinterpret_cast<const char*>(a[1])).kind != EPath::kNone)
                return openat(static_cast<int>(a[0]), reinterpret_cast<const char*>(a[1]),
                              static_cast<int>(a[2]), static_cast<mode_t>(a[3]));
            break;
        case SYS_open:
            if (Classify(reinterpret_cast<const char*>(a[0])).kind != EPath::kNone)
                return open(reinterpret_cast<const char*>(a[0]), static_cast<int>(a[1]),
                            static_cast<mode_t>(a[2]));
            break;
        case SYS_close:
            if (IsOurFd(fd))
                return close(fd);
            break;
        case SYS_ioctl:
            if (IsOurFd(fd))
                return DoIoctl(fd, static_cast<unsigned long>(a[1]), reinterpret_cast<void*>(a[2]));
            break;
        case SYS_read:
            if (IsOurFd(fd))
                return read(fd, reinterpret_cast<void*>(a[1]), static_cast<size_t>(a[2]));
            break;
        case SYS_mmap:
            if (IsOurFd(static_cast<int>(a[4]))) {
                void* p = MapBuffer(reinterpret_cast<void*>(a[0]), static_cast<size_t>(a[1]),
                                    static_cast<int>(a[2]), static_cast<int>(a[3]),
                                    static_cast<int>(a[4]), static_cast<off_t>(a[5]));
                // MAP_FAILED is -1 as a long, with errno set by MapBuffer, which is just how
                // libc's syscall reports a failure.
                return reinterpret_cast<long>(p);
            }
            break;
        case SYS_munmap:
            // The same two steps as in the hooked munmap; an address that isn't ours goes on to
            // the kernel.
            if (g_mappingCount.load() > 0 && UnmapBuffer(reinterpret_cast<void*>(a[0])) == 0)
                return 0;
            break;
        case SYS_dup:
            if (IsOurFd(fd))
                return dup(fd);
            break;
        case SYS_fstat:
            if (IsOurFd(fd))
                return FstatOurs(fd, reinterpret_cast<struct stat*>(a[1]));
            break;
        default:
            break;
        }
    }
    // Reached by each number and each descriptor that wasn't dealt with above. The library's own
    // memfd_create calls come this way as well.
    return real_syscall(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

} // extern "C"
