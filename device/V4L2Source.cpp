// SPDX-License-Identifier: GPL-3.0-or-later
#include "V4L2Source.h"

#include "CameraListing.h"
#include "NearestSize.h"
#include "PixelMemory.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>

namespace {

// Drives a V4L2 camera through memory-mapped buffers. Open probes the node for a format and its
// sizes, sets the format, maps and queues the buffers, starts the stream, sends the controls and
// drops the first frames. Grab reopens a closed camera, throws away waiting frames, then waits for
// a new one and copies it out as JPEG or RGB. Failures while opening end in Close, so a later Grab
// starts from the beginning. What was sent to the camera is remembered until Close, so repeated
// settings cost no calls.
constexpr int kFrameTimeoutMs = 2000;
// Two buffers: one the driver fills while the other is read. Each buffer
// the camera fills is memory the system must provide, so a one-shot snap
// that touches fewer of them costs less; the grabs take the newest frame
// anyway.
constexpr uint32_t kBufferCount = 2;
// Damaged frames and wake-ups without a frame each use up one attempt; a time-out ends the grab at
// once.
constexpr int kGrabAttempts = 3;
// Bounds the enumeration in ChooseFormat, should a driver never report the end of its list.
constexpr uint32_t kMaxFormats = 64;

std::string ErrnoText(int err) {
    return std::strerror(err);
}

std::string SizeText(int32_t w, int32_t h) {
    return std::to_string(w) + "x" + std::to_string(h);
}

// Frames of either kind are handed on as they are, without conversion.
bool IsJpeg(uint32_t fourcc) {
    return fourcc == V4L2_PIX_FMT_MJPEG || fourcc == V4L2_PIX_FMT_JPEG;
}

} // namespace

// A negative skip count becomes 0. The device is not touched until Open.
CV4L2Source::CV4L2Source(std::string path, int32_t skipFrames, IV4L2Api& api, CDeviceStatus& status)
    : m_strPath(std::move(path)), m_nSkipFrames(std::max(0, skipFrames)), m_api(api),
      m_status(status) {}

CV4L2Source::~CV4L2Source() {
    Close();
}

// The card name is learned in Probe and survives Close, so a closed camera keeps its name here.
std::string CV4L2Source::Describe() const {
    if (m_strCard.empty())
        return "V4L2 camera " + m_strPath;
    return "V4L2 camera " + m_strCard + " (" + m_strPath + ")";
}

// The size the driver set, while there is one. Before opening and after Close, which zeroes it,
// this is a forecast from the requested size and the sizes known so far.
std::pair<int32_t, int32_t> CV4L2Source::CurrentSize() const {
    if (m_nWidth > 0)
        return {m_nWidth, m_nHeight};
    return NearestSize(m_nReqWidth, m_nReqHeight);
}

// Every failure on the way to a running stream ends here: the line is reported, then everything
// acquired so far is released. The false lets callers return it directly.
bool CV4L2Source::Fail(DevError error, const std::string& line) {
    m_status.Report(error, line);
    Close();
    return false;
}

// Takes the error number by value, because the system calls made by Close may overwrite errno. The
// words in `what` stand directly before the path, as in "setting the format of /dev/video0
// failed".
bool CV4L2Source::FailOpen(int err, const std::string& what) {
    if (err == EBUSY)
        return Fail(DevError::CameraBusy,
                    "Camera: " + m_strPath + " is busy (another program is using it)");
    if (err == ENOENT || err == ENODEV || err == ENXIO)
        return Fail(DevError::NoCamera,
                    "Camera: no camera at " + m_strPath + " (" + ErrnoText(err) + ")");
    if (err == EACCES || err == EPERM)
        return Fail(DevError::NoCamera, "Camera: " + what + " " + m_strPath + " failed (" +
                                            ErrnoText(err) +
                                            "; the user must be in the video group)");
    return Fail(DevError::NoCamera,
                "Camera: " + what + " " + m_strPath + " failed (" + ErrnoText(err) + ")");
}

bool CV4L2Source::Open() {
    if (m_bStreaming)
        return true;
    // Probing also leaves the format and the size list that StartStreaming needs.
    if (m_fd < 0 && !Probe())
        return false;
    if (!StartStreaming())
        return false;
    // Controls go out before the frames are skipped, so the skipped frames also cover the time the
    // camera needs to settle on the new values.
    SetAdjustments(m_wanted);
    ApplyControls();
    SkipFrames();
    // Sending controls on a running stream has raised this flag, and the skip just done has served
    // it. Left set, the next grab would skip the same number again.
    m_bSettle = false;
    return true;
}

// Opens the node and learns what it is and offers: card name, pixel format and size list. No
// buffers are involved yet.
bool CV4L2Source::Probe() {
    // Non-blocking, so that a dequeue with no frame ready fails with EAGAIN instead of waiting.
    // The loop in Grab that empties the queue depends on this; waiting is left to Poll.
    m_fd = m_api.Open(m_strPath, O_RDWR | O_NONBLOCK);
    if (m_fd < 0)
        return FailOpen(errno, "opening");

    v4l2_capability cap{};
    if (m_api.Ioctl(m_fd, VIDIOC_QUERYCAP, &cap) == -1) {
        const int err = errno;
        return Fail(DevError::NoCamera,
                    "Camera: " + m_strPath + " is not a V4L2 device (" + ErrnoText(err) + ")");
    }
    // One device can have several nodes. Where the driver fills device_caps, it describes this
    // node, while capabilities covers the device as a whole.
    const uint32_t caps =
        (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING))
        return Fail(DevError::NoCamera,
                    "Camera: " + m_strPath + " is not a streaming capture device");
    // The name sits in a fixed array, so its length is bounded by the array and not by a
    // terminator.
    m_strCard.assign(reinterpret_cast<const char*>(cap.card),
                     strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
    // The format comes before the sizes, because a driver lists its sizes per pixel format.
    if (!ChooseFormat())
        return false;

    // A driver that lists no sizes leaves this empty, and the requested size is then tried as it
    // is.
    m_sizes.clear();
    m_bAnySize = false;
    for (uint32_t i = 0; i < 256; ++i) {
        v4l2_frmsizeenum fs{};
        fs.index = i;
        fs.pixel_format = m_format.fourcc;
        if (m_api.Ioctl(m_fd, VIDIOC_ENUM_FRAMESIZES, &fs) == -1)
            break;
        if (fs.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
            m_sizes.emplace_back(fs.discrete.width, fs.discrete.height);
        } else {
            // A range: offer the usual sizes inside it, and its two ends.
            const auto& r = fs.stepwise;
            // For a range from 160x120 to 1280x720 the list becomes 160x120, 320x240, 640x480,
            // 1280x720. The strict comparisons below keep the two ends from being added twice.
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
    // Smallest area first. The product is taken in 64 bits, as two 32-bit sides can overflow 32.
    std::sort(m_sizes.begin(), m_sizes.end(), [](const auto& a, const auto& b) {
        return int64_t{a.first} * a.second < int64_t{b.first} * b.second;
    });
    m_sizes.erase(std::unique(m_sizes.begin(), m_sizes.end()), m_sizes.end());
    return true;
}

// One pass finds both candidates: the first JPEG format and the cheapest convertible one. A JPEG
// format wins whatever the other costs.
bool CV4L2Source::ChooseFormat() {
    // MJPEG as the camera sends it makes the grab file a JPEG at no cost;
    // otherwise the format that costs least to convert.
    uint32_t jpeg = 0, best = 0;
    int bestCost = -1;
    m_strOffered.clear();
    for (uint32_t i = 0; i < kMaxFormats; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (m_api.Ioctl(m_fd, VIDIOC_ENUM_FMT, &desc) == -1)
            break;
        // Emulated formats are named too, so the error line below shows the whole offer even
        // though they are not chosen.
        m_strOffered += (m_strOffered.empty() ? "" : ", ") + FourccText(desc.pixelformat);
        if (desc.flags & V4L2_FMT_FLAG_EMULATED)
            continue;
        if (IsJpeg(desc.pixelformat) && !jpeg)
            jpeg = desc.pixelformat;
        const int cost = CFrameConverter::Cost(desc.pixelformat);
        // A negative cost marks a format the converter cannot read. On a tie the one listed first
        // stays: costs 3, -1, 2, 2 pick the third format.
        if (cost >= 0 && (bestCost < 0 || cost < bestCost)) {
            bestCost = cost;
            best = desc.pixelformat;
        }
    }
    m_bJpeg = jpeg != 0;
    m_format = SPixelFormat{};
    m_format.fourcc = jpeg ? jpeg : best;
    if (m_format.fourcc)
        return true;
    return Fail(DevError::UnsupportedFormat,
                "Camera: " + m_strPath + " offers no picture format that can be read" +
                    (m_strOffered.empty() ? "" : " (it offers " + m_strOffered + ")"));
}

std::pair<int32_t, int32_t> CV4L2Source::NearestSize(int32_t width, int32_t height) const {
    if (m_bAnySize)
        return {width, height}; // the driver rounds to what it can
    // The leading :: reaches the free function, which the member of the same name hides here.
    return ::NearestSize(m_sizes, width, height);
}

// Asks for sizes until the driver accepts one, then records what it really set. The buffers, the
// damage check and the conversion all go by these recorded values.
bool CV4L2Source::SetFormat() {
    // The nearest size first; a driver that refuses a size it listed gets
    // the others, nearest first.
    SizeList candidates = m_sizes;
    const auto wanted = NearestSize(m_nReqWidth, m_nReqHeight);
    // Distances are measured from the size already picked. With 640x480 wanted, 320x240 is 560
    // away and 1280x720 is 880 away, so 320x240 is the first fallback. The stable sort keeps the
    // smaller area ahead on a tie.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const auto& a, const auto& b) {
        return SizeDistance(a, wanted) < SizeDistance(b, wanted);
    });
    // With a range or an empty list the wanted size need not be among the candidates, so it is put
    // in front. Otherwise it already leads the list at distance 0 and is not tried twice.
    if (m_bAnySize || candidates.empty() || candidates.front() != wanted)
        candidates.insert(candidates.begin(), wanted);

    int err = 0;
    for (const auto& [w, h] : candidates) {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = static_cast<uint32_t>(w);
        fmt.fmt.pix.height = static_cast<uint32_t>(h);
        fmt.fmt.pix.pixelformat = m_format.fourcc;
        fmt.fmt.pix.field = V4L2_FIELD_ANY;
        if (m_api.Ioctl(m_fd, VIDIOC_S_FMT, &fmt) == -1) {
            err = errno;
            // These errors concern the device and not the size, so trying further sizes would be
            // pointless.
            if (err == EBUSY || err == ENODEV)
                return FailOpen(err, "setting the format of");
            // EINVAL moves on to the next listed size. A driver with a range was expected to
            // round, so its refusal ends the search.
            if (err != EINVAL || m_bAnySize)
                break;
            continue;
        }
        // The driver writes its own choice back into the structure, so from here on it holds the
        // actual format.
        const auto& pix = fmt.fmt.pix;
        // A driver may give another format than asked: fine if it is one of ours.
        const bool usable = IsJpeg(pix.pixelformat) == m_bJpeg &&
                            (m_bJpeg || CFrameConverter::Cost(pix.pixelformat) >= 0);
        // JPEG must stay JPEG and raw must stay raw, since m_bJpeg decides how frames are checked
        // and copied. The side limit keeps an RGB picture to 16384 x 16384 x 3 = 805,306,368
        // bytes.
        if (!usable || pix.width == 0 || pix.height == 0 || pix.width > 16384 || pix.height > 16384)
            return Fail(DevError::UnsupportedFormat,
                        "Camera: " + m_strPath + " offers no picture format that can be read" +
                            " (it set " + FourccText(pix.pixelformat) + " " +
                            SizeText(int32_t(pix.width), int32_t(pix.height)) + ")");
        // A size it lists but then refuses or replaces: said once.
        const std::pair<int32_t, int32_t> got{int32_t(pix.width), int32_t(pix.height)};
        // The refused size is remembered, so the notice comes again when a different size is
        // refused. Rounding within a range is normal and gets no notice.
        if (!m_bAnySize && got != wanted && m_refused != wanted) {
            m_refused = wanted;
            m_status.Notice("Camera: " + m_strPath + " refused the size " +
                            SizeText(wanted.first, wanted.second) + " it lists; it takes " +
                            SizeText(int32_t(pix.width), int32_t(pix.height)));
        }
        m_format.fourcc = pix.pixelformat;
        m_format.width = m_nWidth = static_cast<int32_t>(pix.width);
        m_format.height = m_nHeight = static_cast<int32_t>(pix.height);
        // Zero (or too little) is the driver leaving it to us: rows without padding.
        m_format.bytesPerLine = pix.bytesperline;
        m_format.colorspace = pix.colorspace;
        m_format.ycbcrEnc = pix.ycbcr_enc;
        m_format.quantization = pix.quantization;
        // Computed after the format is complete, since it depends on it. JPEG frames vary in
        // length; 0 lets their buffers pass the size check in StartStreaming.
        m_frameBytes = m_bJpeg ? 0 : CFrameConverter::FrameBytes(m_format);
        return true;
    }
    return Fail(DevError::UnsupportedFormat, "Camera: " + m_strPath +
                                                 " refused the picture format (" +
                                                 ErrnoText(err ? err : EINVAL) + ")");
}

// The order is fixed by the driver interface: format, buffers, mapping and queueing, then the
// stream. A failure at any step closes the device, which also unmaps the buffers mapped so far.
bool CV4L2Source::StartStreaming() {
    if (!SetFormat())
        return false;

    v4l2_requestbuffers req{};
    req.count = kBufferCount;
    req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    req.memory = V4L2_MEMORY_MMAP;
    if (m_api.Ioctl(m_fd, VIDIOC_REQBUFS, &req) == -1)
        return FailOpen(errno, "requesting buffers of");
    // The driver may grant a different number than requested. The loop below follows the granted
    // count, not kBufferCount.
    if (req.count < 1)
        return Fail(DevError::UnsupportedFormat,
                    "Camera: " + m_strPath + " gave no capture buffers");
    for (uint32_t i = 0; i < req.count; ++i) {
        v4l2_buffer buf{};
        buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buf.memory = V4L2_MEMORY_MMAP;
        buf.index = i;
        if (m_api.Ioctl(m_fd, VIDIOC_QUERYBUF, &buf) == -1)
            return FailOpen(errno, "querying buffers of");
        // Checked before mapping, so that a raw frame of the agreed format is known to fit in each
        // buffer in use.
        if (buf.length < m_frameBytes)
            return Fail(DevError::UnsupportedFormat,
                        "Camera: " + m_strPath + " gives buffers of " + std::to_string(buf.length) +
                            " bytes, too small for its " + SizeText(m_nWidth, m_nHeight) + " " +
                            FourccText(m_format.fourcc) + " frames of " +
                            std::to_string(m_frameBytes) + " bytes");
        void* p = m_api.Mmap(buf.length, PROT_READ | PROT_WRITE, MAP_SHARED, m_fd, buf.m.offset);
        if (p == MAP_FAILED)
            return FailOpen(errno, "mapping buffers of");
        // Recorded before it is queued, so that Close unmaps this buffer even when queueing fails.
        m_buffers.push_back({p, buf.length});
        if (m_api.Ioctl(m_fd, VIDIOC_QBUF, &buf) == -1)
            return FailOpen(errno, "queueing buffers of");
    }
    v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (m_api.Ioctl(m_fd, VIDIOC_STREAMON, &type) == -1)
        return FailOpen(errno, "starting");
    m_bStreaming = true;
    return true;
}

// Stops the stream, unmaps, then frees the driver's buffers, in that order: a driver may refuse to
// free buffers that are still mapped. Also clears up after a start that failed halfway, when some
// buffers are mapped but nothing streams. The device stays open.
void CV4L2Source::StopStreaming() {
    if (m_fd >= 0 && m_bStreaming) {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        m_api.Ioctl(m_fd, VIDIOC_STREAMOFF, &type);
    }
    m_bStreaming = false;
    for (const auto& b : m_buffers)
        m_api.Munmap(b.start, b.length);
    m_buffers.clear();
    if (m_fd >= 0) {
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        m_api.Ioctl(m_fd, VIDIOC_REQBUFS, &req); // count 0 frees the driver's buffers
    }
}

// Can be called in any state and repeatedly: with no descriptor and no buffers it makes no system
// call. The buffers go before the descriptor they belong to.
void CV4L2Source::Close() {
    StopStreaming();
    if (m_fd >= 0)
        m_api.Close(m_fd);
    m_fd = -1;
    // A zero width tells CurrentSize that no driver size is in force.
    m_nWidth = m_nHeight = 0;
    // A camera opened again may have started afresh: it hears everything again.
    m_known.clear();
    m_sent.clear();
}

// Takes a filled buffer from the driver. Until the caller queues it again, the driver cannot fill
// it. False leaves the reason in errno, EAGAIN when no frame is ready.
bool CV4L2Source::Dequeue(v4l2_buffer& buf) {
    buf = v4l2_buffer{};
    buf.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buf.memory = V4L2_MEMORY_MMAP;
    return m_api.Ioctl(m_fd, VIDIOC_DQBUF, &buf) != -1;
}

void CV4L2Source::SkipFrames() {
    // The first frames after opening are often dark or half exposed; they
    // are handed back unread.
    for (int32_t i = 0; i < m_nSkipFrames && m_bStreaming; ++i) {
        // One time-out or error ends the skipping, so a silent camera costs a single wait here and
        // not one per frame. Nothing is reported; that is left to the grab.
        if (m_api.Poll(m_fd, kFrameTimeoutMs) <= 0)
            return;
        v4l2_buffer buf;
        if (!Dequeue(buf))
            return;
        m_api.Ioctl(m_fd, VIDIOC_QBUF, &buf);
    }
}

// Sizes that are not positive, or equal to the last request, change nothing. On a closed camera
// the request is just stored for the next start.
void CV4L2Source::SetSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0 || (width == m_nReqWidth && height == m_nReqHeight))
        return;
    m_nReqWidth = width;
    m_nReqHeight = height;
    // The stream restarts when another size would be picked. Running at 640x480 with 320x240 as
    // the alternative, a request for 600x400 is 120 away from the first and 440 from the second,
    // so the stream goes on undisturbed.
    if (m_bStreaming && NearestSize(width, height) != std::make_pair(m_nWidth, m_nHeight)) {
        StopStreaming();
        // A failed restart has already reported and closed the device; the next Grab opens it
        // again.
        if (StartStreaming())
            SkipFrames();
    }
}

// Closes a camera that vanished, and reports it once until Grab has reopened it. The false is for
// Grab to return.
bool CV4L2Source::Gone() {
    if (!m_bGone)
        m_status.Report(DevError::CameraGone,
                        "Camera: " + m_strPath + " is gone; it will be reopened on a later grab");
    m_bGone = true;
    Close();
    return false;
}

// Gives the reason a frame cannot be used, or an empty string for a usable one. The buffer index
// must have been checked by the caller.
std::string CV4L2Source::Damage(const v4l2_buffer& buf, size_t used) const {
    if (buf.flags & V4L2_BUF_FLAG_ERROR)
        return "the driver marked the frame as damaged";
    const auto* data = static_cast<const uint8_t*>(m_buffers[buf.index].start);
    if (m_bJpeg) {
        // FF D8 is the marker that begins a JPEG file. A picture cut short at its end is not
        // noticed here.
        if (used > 4 && data[0] == 0xFF && data[1] == 0xD8)
            return {};
        return "a JPEG frame without its start";
    }
    if (used < m_frameBytes)
        return "a frame of " + std::to_string(used) + " bytes, where its " +
               SizeText(m_nWidth, m_nHeight) + " " + FourccText(m_format.fourcc) +
               " picture takes " + std::to_string(m_frameBytes);
    return {};
}

// Copies or converts the picture out of the mapped buffer, so the buffer can go back to the driver
// afterwards. One of jpeg and rgb is filled and the other emptied.
void CV4L2Source::TakeFrame(const uint8_t* data, size_t used, SFrame& frame) {
    frame.width = m_nWidth;
    frame.height = m_nHeight;
    // Without this reset, a test card drawn later into the same frame could take the camera
    // picture for its own earlier card and redraw just parts of it.
    frame.card = SFrame::SCard();
    if (m_bJpeg) {
        frame.rgb.clear();
        frame.jpeg.assign(data, data + used);
        return;
    }
    frame.jpeg.clear();
    const size_t bytes = static_cast<size_t>(m_nWidth) * m_nHeight * 3;
    ReservePrefaulted(frame.rgb, bytes);
    frame.rgb.resize(bytes);
    CFrameConverter::ToRgb(m_format, data, used, frame.rgb.data());
}

// Delivers a frame taken after the call began, reopening the camera first if it is closed. On
// failure it has set an error and returns false.
bool CV4L2Source::Grab(SFrame& frame) {
    if (!m_bStreaming) {
        // While the camera is gone, failing reopens add nothing to the line
        // already shown.
        m_status.SetMuted(m_bGone);
        const bool opened = Open();
        // Unmuted right after the attempt, before any return, so later reports are shown.
        m_status.SetMuted(false);
        if (!opened) {
            // The last error stays CameraGone, whatever reason the failed reopen gave.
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

    // A camera whose controls just changed needs as many frames to settle as
    // after opening.
    if (m_bSettle) {
        m_bSettle = false;
        SkipFrames();
    }
    // Frames already waiting were taken before this grab was asked for:
    // handed back unread.
    v4l2_buffer buf;
    // At most one round per buffer. Buffers handed back can be filled again at once, so looping
    // until the queue is empty might not end with a fast camera. Running out of frames ends the
    // loop early.
    for (size_t i = 0; i < m_buffers.size(); ++i) {
        if (!Dequeue(buf)) {
            if (errno == ENODEV)
                return Gone();
            break;
        }
        m_api.Ioctl(m_fd, VIDIOC_QBUF, &buf);
    }

    std::string damage;
    for (int attempt = 0; attempt < kGrabAttempts; ++attempt) {
        const int ready = m_api.Poll(m_fd, kFrameTimeoutMs);
        if (ready < 0 && errno == ENODEV)
            return Gone();
        // Not retried: three waits of 2 seconds would hold the caller for 6.
        if (ready == 0) {
            m_status.Report(DevError::GrabFailed,
                            "Camera: " + m_strPath + " sent no frame within 2 seconds");
            return false;
        }
        // The error may come from the wait or from the dequeue. EAGAIN means there was no frame to
        // take after all, and the next attempt waits again.
        if (ready < 0 || !Dequeue(buf)) {
            const int err = errno;
            if (err == ENODEV)
                return Gone();
            if (err == EAGAIN)
                continue;
            m_status.Report(DevError::GrabFailed, "Camera: grabbing a frame from " + m_strPath +
                                                      " failed (" + ErrnoText(err) + ")");
            return false;
        }
        // The index comes from the driver and selects a mapping below, so it is checked before
        // use.
        if (buf.index >= m_buffers.size()) {
            m_status.Report(DevError::GrabFailed,
                            "Camera: " + m_strPath + " returned an unknown buffer");
            return false;
        }
        // A length of 0 is read as a full buffer. The limit to the mapped length keeps reads
        // inside the mapping.
        const size_t used = std::min<size_t>(buf.bytesused ? buf.bytesused : buf.length,
                                             m_buffers[buf.index].length);
        damage = Damage(buf, used);
        if (!damage.empty()) {
            // Without this the driver would lose a buffer with each damaged frame.
            m_api.Ioctl(m_fd, VIDIOC_QBUF, &buf);
            continue; // wait for the next
        }
        TakeFrame(static_cast<const uint8_t*>(m_buffers[buf.index].start), used, frame);
        // Queued after the copy, because the driver may overwrite the buffer from this point on.
        if (m_api.Ioctl(m_fd, VIDIOC_QBUF, &buf) == -1 && errno == ENODEV)
            Gone(); // this frame is good; the next grab reopens
        return true;
    }
    // The text holds the last damage seen. It is empty if no attempt got hold of a frame.
    m_status.Report(DevError::GrabFailed,
                    "Camera: " + m_strPath + " sent only damaged frames (" +
                        (damage.empty() ? std::string("none was ready") : damage) + ")");
    return false;
}

// Describes a control that can be set, or gives null. A missing, disabled or read-only control is
// remembered as an empty entry, so the driver is asked once per opening. The pointer leads into
// m_known and must not be kept across Close.
const v4l2_queryctrl* CV4L2Source::Control(uint32_t id) {
    auto it = m_known.find(id);
    if (it == m_known.end()) {
        v4l2_queryctrl q{};
        q.id = id;
        std::optional<v4l2_queryctrl> known;
        if (m_api.Ioctl(m_fd, VIDIOC_QUERYCTRL, &q) != -1 && !(q.flags & V4L2_CTRL_FLAG_DISABLED) &&
            !(q.flags & V4L2_CTRL_FLAG_READ_ONLY))
            known = q;
        it = m_known.emplace(id, known).first;
    }
    return it->second ? &*it->second : nullptr;
}

// Sends a value unless it equals the last one sent for this control.
bool CV4L2Source::SendControl(uint32_t id, int32_t value) {
    const auto sent = m_sent.find(id);
    if (sent != m_sent.end() && sent->second == value)
        return true;
    v4l2_control c{};
    c.id = id;
    c.value = value;
    if (m_api.Ioctl(m_fd, VIDIOC_S_CTRL, &c) == -1) {
        // Saved first, as looking up the name may make another system call.
        const int err = errno;
        const v4l2_queryctrl* q = Control(id);
        m_status.Notice("Camera: " + m_strPath + " refused " +
                        (q ? std::string(reinterpret_cast<const char*>(q->name)) : "a control") +
                        " " + std::to_string(value) + " (" + ErrnoText(err) + ")");
        m_sent[id] = value; // said once; not again every grab
        return false;
    }
    m_sent[id] = value;
    // Frames already on their way were taken with the old value.
    m_bSettle = m_bSettle || m_bStreaming;
    return true;
}

// True means the camera has a usable integer control for this adjustment; false leaves it to the
// pixels.
bool CV4L2Source::SendAdjustment(uint32_t id, int32_t value) {
    const v4l2_queryctrl* q = Control(id);
    if (!q || q->type != V4L2_CTRL_TYPE_INTEGER || q->maximum <= q->minimum)
        return false;
    // Neutral leaves the camera's own value alone, unless we changed it.
    if (value == 0 && !m_sent.count(id))
        return true;
    // -50..0..50 maps onto minimum..default..maximum.
    const int64_t def = std::clamp<int64_t>(q->default_value, q->minimum, q->maximum);
    // With minimum 0, default 128 and maximum 255, a value of 25 gives 128 + 64 = 192 and -25
    // gives 128 - 64 = 64. The two halves are scaled separately, as the default need not lie in
    // the middle.
    const double span = value < 0 ? double(def - q->minimum) : double(q->maximum - def);
    int64_t target = def + std::llround(span * value / 50.0);
    // Rounds to the nearest step from the minimum: with minimum 0 and step 10, 67 becomes 70.
    // Rounding can pass the maximum, 255 becoming 260, so the clamp comes last.
    if (q->step > 1)
        target = q->minimum + (target - q->minimum + q->step / 2) / q->step * q->step;
    SendControl(id, static_cast<int32_t>(std::clamp<int64_t>(target, q->minimum, q->maximum)));
    return true;
}

// Splits the adjustments between the camera and m_rest, the part it does not take. Open passes
// m_wanted itself, so the fields are zeroed in m_rest and the full request stays intact for the
// next opening.
void CV4L2Source::SetAdjustments(const SAdjustments& wanted) {
    m_wanted = wanted;
    m_rest = wanted;
    if (m_fd < 0)
        return;
    SAdjustments& rest = m_rest;
    if (SendAdjustment(V4L2_CID_BRIGHTNESS, wanted.brightness))
        rest.brightness = 0;
    if (SendAdjustment(V4L2_CID_CONTRAST, wanted.contrast))
        rest.contrast = 0;
    if (SendAdjustment(V4L2_CID_RED_BALANCE, wanted.red))
        rest.red = 0;
    if (SendAdjustment(V4L2_CID_BLUE_BALANCE, wanted.blue))
        rest.blue = 0;
    // Green has no balance control of its own; the pixels take it.
    v4l2_querymenu menu{};
    menu.id = V4L2_CID_COLORFX;
    menu.index = V4L2_COLORFX_NEGATIVE;
    // A menu control may lack single entries, so the negative effect itself is asked for.
    if (Control(V4L2_CID_COLORFX) && m_api.Ioctl(m_fd, VIDIOC_QUERYMENU, &menu) != -1) {
        // An effect the camera had set by itself is left alone until a negative has been
        // requested.
        if (wanted.negative || m_sent.count(V4L2_CID_COLORFX))
            SendControl(V4L2_CID_COLORFX,
                        wanted.negative ? V4L2_COLORFX_NEGATIVE : V4L2_COLORFX_NONE);
        rest.negative = 0;
    }
}

int32_t CV4L2Source::AutoExposureValue(bool automatic) {
    if (!automatic)
        return V4L2_EXPOSURE_MANUAL;
    // Webcams mostly offer aperture priority as their automatic mode.
    for (int32_t mode :
         {V4L2_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY, V4L2_EXPOSURE_SHUTTER_PRIORITY}) {
        v4l2_querymenu menu{};
        menu.id = V4L2_CID_EXPOSURE_AUTO;
        menu.index = static_cast<uint32_t>(mode);
        if (m_api.Ioctl(m_fd, VIDIOC_QUERYMENU, &menu) != -1)
            return mode;
    }
    // No mode was confirmed; SendWanted still clamps this value to the control's range.
    return V4L2_EXPOSURE_AUTO;
}

// An unset value or a missing control sends nothing. Steps are rounded down here: with minimum 3
// and step 10, 28 becomes 23.
void CV4L2Source::SendWanted(uint32_t id, const std::optional<int32_t>& value) {
    const v4l2_queryctrl* q = value ? Control(id) : nullptr;
    if (!q)
        return;
    int64_t target = std::clamp<int64_t>(*value, q->minimum, q->maximum);
    if (q->type == V4L2_CTRL_TYPE_INTEGER && q->step > 1)
        target = q->minimum + (target - q->minimum) / q->step * q->step;
    SendControl(id, static_cast<int32_t>(target));
}

// Kept even while the camera is closed; Open applies the stored controls.
void CV4L2Source::SetCameraControls(const SCameraControls& wanted) {
    m_controls = wanted;
    if (m_fd >= 0)
        ApplyControls();
}

void CV4L2Source::ApplyControls() {
    const SCameraControls& c = m_controls;
    auto flag = [](const std::optional<bool>& b) -> std::optional<int32_t> {
        if (!b)
            return std::nullopt;
        return *b ? 1 : 0;
    };
    // An automatic mode goes first: the value it governs is refused while it
    // is on. A value given without its mode means the manual mode.
    std::optional<int32_t> exposureMode;
    // An exposure given alone selects the manual mode, which is sent before the exposure itself.
    if (c.autoExposure || c.exposure)
        if (Control(V4L2_CID_EXPOSURE_AUTO))
            exposureMode = AutoExposureValue(c.autoExposure.value_or(false));
    SendWanted(V4L2_CID_EXPOSURE_AUTO, exposureMode);
    SendWanted(V4L2_CID_EXPOSURE_ABSOLUTE, c.exposure);
    // Three cases: a given mode is sent as it is, a temperature alone sends 0 to switch the
    // automatic off, and with neither the control is left untouched.
    SendWanted(V4L2_CID_AUTO_WHITE_BALANCE,
               c.autoWhiteBalance || !c.whiteBalanceTemperature ? flag(c.autoWhiteBalance) : 0);
    SendWanted(V4L2_CID_WHITE_BALANCE_TEMPERATURE, c.whiteBalanceTemperature);
    SendWanted(V4L2_CID_GAIN, c.gain);
    SendWanted(V4L2_CID_SHARPNESS, c.sharpness);
    SendWanted(V4L2_CID_BACKLIGHT_COMPENSATION, c.backlightCompensation);
    SendWanted(V4L2_CID_POWER_LINE_FREQUENCY, c.powerLineFrequency);
    // Focus follows the same three cases as the white balance above.
    SendWanted(V4L2_CID_FOCUS_AUTO, c.autoFocus || !c.focus ? flag(c.autoFocus) : 0);
    SendWanted(V4L2_CID_FOCUS_ABSOLUTE, c.focus);
}
