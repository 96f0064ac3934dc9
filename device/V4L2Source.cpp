// SPDX-License-Identifier: GPL-3.0-or-later
#include "V4L2Source.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>

namespace {

// Also bounds each wait in SkipFrames. Grab's time-out message spells out "2 seconds", so the two
// have to change together.
constexpr int kFrameTimeoutMs = 2000;
constexpr uint32_t kBufferCount = 4;
// Damaged frames and empty dequeues share these attempts; a poll time-out ends the grab at once.
constexpr int kGrabAttempts = 3;

std::string ErrnoText(int err) {
    return std::strerror(err);
}

} // namespace

// Touches no device: opening waits for Open or the first Grab. The api and status objects are held
// by reference and must outlive this source, since the destructor still calls into them.
CV4L2Source::CV4L2Source(std::string path, int32_t skipFrames, IV4L2Api& api, CDeviceStatus& status)
    : m_strPath(std::move(path)), m_nSkipFrames(std::max(0, skipFrames)), m_api(api),
      m_status(status) {}

CV4L2Source::~CV4L2Source() {
    Close();
}

// Leaves errno as the call set it. Callers read it straight away, before another system call can
// overwrite it.
bool CV4L2Source::Xioctl(unsigned long request, void* arg) {
    return m_api.Ioctl(m_fd, request, arg) != -1;
}

std::string CV4L2Source::Describe() const {
    if (m_strCard.empty())
        return "V4L2 camera " + m_strPath;
    return "V4L2 camera " + m_strCard + " (" + m_strPath + ")";
}

// While streaming this is the size the driver settled on; Close zeroes it, and the answer becomes
// the size the next start would ask for.
std::pair<int32_t, int32_t> CV4L2Source::CurrentSize() const {
    if (m_nWidth > 0)
        return {m_nWidth, m_nHeight};
    return NearestSize(m_nReqWidth, m_nReqHeight);
}

// Takes the error by value because Close, called at the end, may change errno. It returns false in
// every case, so callers can report, release whatever was half set up and fail in one statement.
bool CV4L2Source::FailOpen(int err, const std::string& what) {
    if (err == EBUSY)
        m_status.Report(DevError::CameraBusy, kCameraBusyText);
    else if (err == ENOENT || err == ENODEV || err == ENXIO)
        m_status.Report(DevError::NoCamera,
                        "Camera: no camera at " + m_strPath + " (" + ErrnoText(err) + ")");
    else if (err == EACCES || err == EPERM)
        m_status.Report(DevError::NoCamera, "Camera: " + what + " " + m_strPath + " failed (" +
                                                ErrnoText(err) +
                                                "; the user must be in the video group)");
    else
        m_status.Report(DevError::NoCamera,
                        "Camera: " + what + " " + m_strPath + " failed (" + ErrnoText(err) + ")");
    Close();
    return false;
}

bool CV4L2Source::Open() {
    if (m_bStreaming)
        return true;
    if (m_fd < 0 && !Probe())
        return false;
    if (!StartStreaming())
        return false;
    // Until the device is open, SetAdjustments can only store its values, so they are sent to the
    // controls here. Doing it before SkipFrames lets the skipped frames absorb the change.
    SetAdjustments(m_wanted);
    SkipFrames();
    return true;
}

bool CV4L2Source::Probe() {
    // O_NONBLOCK makes an empty dequeue fail with EAGAIN instead of waiting. The loop in Grab that
    // drains old frames relies on this to stop.
    m_fd = m_api.Open(m_strPath, O_RDWR | O_NONBLOCK);
    if (m_fd < 0)
        return FailOpen(errno, "opening");

    v4l2_capability cap{};
    if (!Xioctl(VIDIOC_QUERYCAP, &cap)) {
        const int err = errno;
        m_status.Report(DevError::NoCamera,
                        "Camera: " + m_strPath + " is not a V4L2 device (" + ErrnoText(err) + ")");
        Close();
        return false;
    }
    // One device can expose several nodes. Where device_caps is filled in it describes just this
    // node, while capabilities covers the device as a whole.
    const uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        m_status.Report(DevError::NoCamera,
                        "Camera: " + m_strPath + " is not a streaming capture device");
        Close();
        return false;
    }
    // The card name is a fixed-size array, so the length is bounded by its size rather than by a
    // terminator.
    m_strCard.assign(reinterpret_cast<const char*>(cap.card),
                     strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));

    // MJPEG as the camera sends it makes the grab file a JPEG at no cost;
    // any other format is converted to RGB24 by the library beneath.
    bool mjpeg = false, rgb = false;
    // The driver ends the list by failing the call; the limit of 64 stops one that never does.
    for (uint32_t i = 0; i < 64; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (!Xioctl(VIDIOC_ENUM_FMT, &desc))
            break;
        // Emulated formats are produced by conversion. A JPEG format counts only when the camera
        // itself makes it, whereas RGB24 is accepted either way.
        const bool native = !(desc.flags & V4L2_FMT_FLAG_EMULATED);
        if (native &&
            (desc.pixelformat == V4L2_PIX_FMT_MJPEG || desc.pixelformat == V4L2_PIX_FMT_JPEG)) {
            mjpeg = true;
            m_dwPixelFormat = desc.pixelformat;
        }
        if (desc.pixelformat == V4L2_PIX_FMT_RGB24)
            rgb = true;
    }
    if (!mjpeg && !rgb) {
        m_status.Report(DevError::UnsupportedFormat,
                        "Camera: " + m_strPath + " offers no picture format that can be read");
        Close();
        return false;
    }
    m_bJpeg = mjpeg;
    if (!mjpeg)
        m_dwPixelFormat = V4L2_PIX_FMT_RGB24;

    // Probe runs again on each reopen, so the sizes of the previous opening must not linger.
    m_sizes.clear();
    m_bAnySize = false;
    for (uint32_t i = 0; i < 256; ++i) {
        v4l2_frmsizeenum fs{};
        fs.index = i;
        fs.pixel_format = m_dwPixelFormat;
        if (!Xioctl(VIDIOC_ENUM_FRAMESIZES, &fs))
            break;
        if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            m_sizes.emplace_back(fs.discrete.width, fs.discrete.height);
        } else {
            // A range: offer the usual sizes inside it, and its two ends.
            const auto& r = fs.stepwise;
            // The comparisons below are strict so that an end of the range is not listed twice.
            // For 160x120 to 1920x1080 the ends are added here and after the loop, and only
            // 320x240, 640x480 and 1280x720 come from the list.
            m_sizes.emplace_back(r.min_width, r.min_height);
            for (auto [w, h] : {std::pair<uint32_t, uint32_t>{160, 120},
                                {320, 240},
                                {640, 480},
                                {1280, 720},
                                {1920, 1080}})
                if (w > r.min_width && w < r.max_width && h > r.min_height && h < r.max_height)
                    m_sizes.emplace_back(w, h);
            m_sizes.emplace_back(r.max_width, r.max_height);
            m_bAnySize = true;
            break;
        }
    }
    std::sort(m_sizes.begin(), m_sizes.end(), [](const auto& a, const auto& b) {
        return int64_t{a.first} * a.second < int64_t{b.first} * b.second;
    });
    m_sizes.erase(std::unique(m_sizes.begin(), m_sizes.end()), m_sizes.end());
    return true;
}

// The score is the width difference plus the height difference, and a tie keeps the earlier,
// smaller-area entry. With 320x240, 640x480 and 1280x720 on offer, a request for 800x600 scores
// 840, 280 and 600, so 640x480 wins.
std::pair<int32_t, int32_t> CV4L2Source::NearestSize(int32_t width, int32_t height) const {
    if (m_sizes.empty() || m_bAnySize)
        return {width, height}; // the driver rounds to what it can
    auto best = m_sizes.front();
    int64_t bestScore = INT64_MAX;
    for (const auto& s : m_sizes) {
        const int64_t score =
            std::abs(int64_t{s.first} - width) + std::abs(int64_t{s.second} - height);
        if (score < bestScore) {
            bestScore = score;
            best = s;
        }
    }
    return best;
}

// The order is fixed by V4L2: set the format, request buffers, map and queue them, then start the
// stream. Each failure path ends in Close, so no partly built stream is left behind.
bool CV4L2Source::StartStreaming() {
    const auto [w, h] = NearestSize(m_nReqWidth, m_nReqHeight);
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = w;
    fmt.fmt.pix.height = h;
    fmt.fmt.pix.pixelformat = m_dwPixelFormat;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (!Xioctl(VIDIOC_S_FMT, &fmt)) {
        const int err = errno;
        if (err == EBUSY || err == ENODEV)
            return FailOpen(err, "setting the format of");
        m_status.Report(DevError::UnsupportedFormat, "Camera: " + m_strPath +
                                                         " refused the picture format (" +
                                                         ErrnoText(err) + ")");
        Close();
        return false;
    }
    // The driver writes what it really chose back into fmt, so success alone does not mean the
    // requested format was accepted.
    if (fmt.fmt.pix.pixelformat != m_dwPixelFormat || fmt.fmt.pix.width == 0 ||
        fmt.fmt.pix.height == 0) {
        m_status.Report(DevError::UnsupportedFormat,
                        "Camera: " + m_strPath + " offers no picture format that can be read");
        Close();
        return false;
    }
    m_nWidth = fmt.fmt.pix.width;
    m_nHeight = fmt.fmt.pix.height;
    // Rows may be padded, and some drivers leave this field 0. At 640 pixels the floor is 1920
    // bytes, while a reported 2048 is kept. Only the RGB24 path uses it.
    m_dwBytesPerLine = std::max<uint32_t>(fmt.fmt.pix.bytesperline, m_nWidth * 3);

    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (!Xioctl(VIDIOC_REQBUFS, &req))
        return FailOpen(errno, "requesting buffers of");
    if (req.count < 1) {
        m_status.Report(DevError::UnsupportedFormat,
                        "Camera: " + m_strPath + " gave no capture buffers");
        Close();
        return false;
    }
    // The driver may grant a different count than was asked for, so its answer drives the loop.
    // Position i in m_buffers must equal the driver's buffer index, because Grab looks buffers up
    // by it.
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (!Xioctl(VIDIOC_QUERYBUF, &buf))
            return FailOpen(errno, "querying buffers of");
        void* p = m_api.Mmap(buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buf.m.offset);
        if (p == MAP_FAILED)
            return FailOpen(errno, "mapping buffers of");
        // Recorded before queueing, so that a failure on the next call still gets this mapping
        // released by StopStreaming.
        m_buffers.push_back({p, buf.length});
        if (!Xioctl(VIDIOC_QBUF, &buf))
            return FailOpen(errno, "queueing buffers of");
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (!Xioctl(VIDIOC_STREAMON, &type))
        return FailOpen(errno, "starting");
    m_bStreaming = true;
    return true;
}

// Also cleans up a start that failed halfway, which is why unmapping does not depend on
// m_bStreaming. Buffers are unmapped before the driver is asked to free them, as it may refuse
// while mappings exist. The device stays open, ready for a new format.
void CV4L2Source::StopStreaming() {
    if (m_fd >= 0 && m_bStreaming) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        Xioctl(VIDIOC_STREAMOFF, &type);
    }
    m_bStreaming = false;
    for (const auto& b : m_buffers)
        m_api.Munmap(b.start, b.length);
    m_buffers.clear();
    if (m_fd >= 0) {
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        Xioctl(VIDIOC_REQBUFS, &req); // count 0 frees the driver's buffers
    }
}

// A repeated call finds nothing left to release. The card name, size list and wanted adjustments
// survive, so they can still be queried or reapplied after a reopen.
void CV4L2Source::Close() {
    StopStreaming();
    if (m_fd >= 0)
        m_api.Close(m_fd);
    m_fd = -1;
    m_nWidth = m_nHeight = 0;
}

void CV4L2Source::SkipFrames() {
    // The first frames after opening are often dark or half exposed.
    for (int32_t i = 0; i < m_nSkipFrames && m_bStreaming; ++i) {
        // Giving up here is silent; a lasting fault shows up in the next Grab, which reports it.
        if (m_api.Poll(m_fd, kFrameTimeoutMs) <= 0)
            return;
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        if (!Xioctl(VIDIOC_DQBUF, &buf))
            return;
        Xioctl(VIDIOC_QBUF, &buf);
    }
}

void CV4L2Source::SetSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || (width == m_nReqWidth && height == m_nReqHeight))
        return;
    m_nReqWidth = width;
    m_nReqHeight = height;
    // Restarts only if the camera would deliver another size. Running at 640x480 with 1280x720 as
    // the alternative, a request for 700x500 changes nothing. When not streaming, the stored
    // request is used by the next Open.
    if (m_bStreaming && NearestSize(width, height) != std::make_pair(m_nWidth, m_nHeight)) {
        StopStreaming();
        if (StartStreaming())
            SkipFrames();
    }
}

// m_bGone stays set until Grab manages to reopen, so the loss is reported once however many grabs
// fail meanwhile. The false result is for Grab to pass on.
bool CV4L2Source::Gone() {
    if (!m_bGone)
        m_status.Report(DevError::CameraGone,
                        "Camera: " + m_strPath + " is gone; it will be reopened on a later grab");
    m_bGone = true;
    Close();
    return false;
}

bool CV4L2Source::Grab(SFrame& frame) {
    if (!m_bStreaming) {
        // While the camera is gone, failing reopens add nothing to the line
        // already shown.
        m_status.SetMuted(m_bGone);
        const bool opened = Open();
        m_status.SetMuted(false);
        if (!opened) {
            // Keeps the error code at CameraGone rather than the reason this reopen failed.
            if (m_bGone)
                m_status.SetLastError(DevError::CameraGone);
            return false;
        }
        if (m_bGone) {
            m_bGone = false;
            m_status.Clear();
            m_status.Notice("Camera: " + m_strPath + " is back");
        }
    }

    v4l2_buffer buf{};
    auto dequeue = [&]() {
        buf = v4l2_buffer{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        return Xioctl(VIDIOC_DQBUF, &buf);
    };

    // Frames already waiting were taken before this grab was asked for.
    for (size_t i = 0; i < m_buffers.size(); ++i) {
        // One pass over the buffers is the limit; a fast camera could otherwise refill the queue
        // forever. Running out of waiting frames ends the loop early.
        if (!dequeue()) {
            if (errno == ENODEV)
                return Gone();
            break;
        }
        Xioctl(VIDIOC_QBUF, &buf);
    }

    for (int attempt = 0; attempt < kGrabAttempts; ++attempt) {
        const int ready = m_api.Poll(m_fd, kFrameTimeoutMs);
        if (ready < 0 && errno == ENODEV)
            return Gone();
        if (ready == 0) {
            m_status.Report(DevError::GrabFailed,
                            "Camera: " + m_strPath + " sent no frame within 2 seconds");
            return false;
        }
        if (ready < 0 || !dequeue()) {
            const int err = errno;
            if (err == ENODEV)
                return Gone();
            // Poll announced a frame but none could be taken; this uses up an attempt and waits
            // again.
            if (err == EAGAIN)
                continue;
            m_status.Report(DevError::GrabFailed, "Camera: grabbing a frame from " + m_strPath +
                                                      " failed (" + ErrnoText(err) + ")");
            return false;
        }
        if (buf.index >= m_buffers.size()) {
            m_status.Report(DevError::GrabFailed,
                            "Camera: " + m_strPath + " returned an unknown buffer");
            return false;
        }
        const auto* data = static_cast<const uint8_t*>(m_buffers[buf.index].start);
        // A bytesused of 0 is read as a full buffer. The mapped length caps the result, so the
        // copies below stay inside the mapping.
        const size_t used = std::min<size_t>(buf.bytesused ? buf.bytesused : buf.length,
                                             m_buffers[buf.index].length);
        const size_t rowBytes = static_cast<size_t>(m_nWidth) * 3;
        // A JPEG must begin with its FF D8 marker. For RGB24 the last row needs no padding:
        // 640x480 with 2048-byte lines needs 2048 * 479 + 1920 = 982912 bytes.
        const bool complete = m_bJpeg ? used > 4 && data[0] == 0xFF && data[1] == 0xD8
                                      : used >= m_dwBytesPerLine * (m_nHeight - 1) + rowBytes;
        if ((buf.flags & V4L2_BUF_FLAG_ERROR) || !complete) {
            Xioctl(VIDIOC_QBUF, &buf);
            continue; // a damaged frame: wait for the next
        }
        frame.width = m_nWidth;
        frame.height = m_nHeight;
        // Clears the test card's record, or CTestCardSource::Draw could take this picture for its
        // own card and repaint only parts of it.
        frame.card = SFrame::SCard();
        if (m_bJpeg) {
            frame.rgb.clear();
            frame.jpeg.assign(data, data + used);
        } else {
            frame.jpeg.clear();
            frame.rgb.resize(rowBytes * m_nHeight);
            for (int32_t y = 0; y < m_nHeight; ++y)
                std::memcpy(&frame.rgb[y * rowBytes], data + y * m_dwBytesPerLine, rowBytes);
        }
        // The buffer goes back only after the copy, because the driver may overwrite it once it is
        // queued.
        if (!Xioctl(VIDIOC_QBUF, &buf) && errno == ENODEV)
            Gone(); // this frame is good; the next grab reopens
        return true;
    }
    m_status.Report(DevError::GrabFailed, "Camera: " + m_strPath + " sent only damaged frames");
    return false;
}

// False means the camera cannot take this adjustment, and the caller leaves it to the pixels.
bool CV4L2Source::SetControl(uint32_t id, int32_t value) {
    v4l2_queryctrl q{};
    q.id = id;
    if (!Xioctl(VIDIOC_QUERYCTRL, &q) || (q.flags & V4L2_CTRL_FLAG_DISABLED) ||
        q.type != V4L2_CTRL_TYPE_INTEGER || q.maximum <= q.minimum)
        return false;
    // -50..0..50 maps onto minimum..default..maximum.
    const int64_t def = std::clamp<int64_t>(q.default_value, q.minimum, q.maximum);
    // Each side of the default is scaled separately, so -50, 0 and 50 reach minimum, default and
    // maximum even when the default is off centre. With 0, 128 and 255, a value of -25 gives 64
    // and 25 gives 192.
    const double span = value < 0 ? double(def - q.minimum) : double(q.maximum - def);
    int64_t target = def + std::llround(span * value / 50.0);
    // Rounds to the nearest step counted from the minimum. With range 0 to 255 and step 10, 255
    // becomes 260, which is why the clamp comes afterwards.
    if (q.step > 1)
        target = q.minimum + (target - q.minimum + q.step / 2) / q.step * q.step;
    v4l2_control c{};
    c.id = id;
    c.value = static_cast<int32_t>(std::clamp<int64_t>(target, q.minimum, q.maximum));
    return Xioctl(VIDIOC_S_CTRL, &c);
}

// m_rest starts as the full request and loses each part a control accepts, so PixelAdjustments
// returns just the remainder and nothing is applied twice. With the device closed everything stays
// in it until Open calls this again.
void CV4L2Source::SetAdjustments(const SAdjustments& wanted) {
    m_wanted = wanted;
    m_rest = wanted;
    if (m_fd < 0)
        return;
    SAdjustments& rest = m_rest;
    // A wanted 0 is written too, which returns the control to its default.
    if (SetControl(V4L2_CID_BRIGHTNESS, wanted.brightness))
        rest.brightness = 0;
    if (SetControl(V4L2_CID_CONTRAST, wanted.contrast))
        rest.contrast = 0;
    if (SetControl(V4L2_CID_RED_BALANCE, wanted.red))
        rest.red = 0;
    if (SetControl(V4L2_CID_BLUE_BALANCE, wanted.blue))
        rest.blue = 0;
    // Green has no balance control of its own; the pixels take it.
    v4l2_control fx{};
    fx.id = V4L2_CID_COLORFX;
    fx.value = wanted.negative ? V4L2_COLORFX_NEGATIVE : V4L2_COLORFX_NONE;
    // The effect control may exist without a negative entry, so the menu is asked for that entry
    // before anything is set.
    v4l2_querymenu menu{};
    menu.id = V4L2_CID_COLORFX;
    menu.index = V4L2_COLORFX_NEGATIVE;
    if (Xioctl(VIDIOC_QUERYMENU, &menu) && Xioctl(VIDIOC_S_CTRL, &fx))
        rest.negative = 0;
}
