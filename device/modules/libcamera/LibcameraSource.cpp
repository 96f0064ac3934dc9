// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibcameraSource.h"

#include "FrameConverter.h"
#include "LcPixelFormats.h"
#include "NearestSize.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

// Runs one libcamera camera from opening to finished pictures. Grab opens it on demand: Open finds
// and acquires the camera and picks a format, StartStream configures and starts it, and TakeFrame
// turns each frame into JPEG or RGB. The setters for size, adjustments and controls store what is
// wanted first, so they work before the camera is open, and StartStream applies it. While
// streaming, only values that differ from m_sent go out. Problems in opening and grabbing are
// reported to m_status.
CLibcameraSource::CLibcameraSource(LcManagerFactory managers, std::string id, int32_t skipFrames,
                                   CDeviceStatus& status)
    : m_managers(std::move(managers)), m_strWanted(std::move(id)), m_strId(m_strWanted),
      m_nSkipFrames(std::max(0, skipFrames)), m_status(status) {}

CLibcameraSource::~CLibcameraSource() {
    Close();
}

std::string CLibcameraSource::Name() const {
    return m_strId.empty() ? "libcamera's first camera" : "libcamera camera " + m_strId;
}

// The lowest conversion cost wins, a negative cost rules a format out, and on a tie the earlier
// one stays because the comparison is strict. The result points into `formats`, so it is good only
// as long as that vector.
const SLcFormat* CLibcameraSource::ChooseFormat(const std::vector<SLcFormat>& formats) {
    // A camera's own JPEG costs no conversion and is passed through as it came.
    for (const SLcFormat& f : formats)
        if (f.fourcc == CLcPixelFormats::kMjpeg)
            return &f;
    const SLcFormat* best = nullptr;
    int bestCost = std::numeric_limits<int>::max();
    for (const SLcFormat& f : formats) {
        const int cost = CFrameConverter::Cost(CLcPixelFormats::V4L2CodeOf(f.fourcc));
        if (cost >= 0 && cost < bestCost) {
            best = &f;
            bestCost = cost;
        }
    }
    return best;
}

// Listed sizes go before the range. With only a range, each side is clamped by itself: 2560x720 in
// a range of 64x64 to 1920x1080 gives 1920x720, so the aspect ratio may change.
std::pair<int32_t, int32_t> CLibcameraSource::NearestSize(const SLcFormat& format, int32_t width,
                                                          int32_t height) {
    if (format.maxWidth > 0 && format.maxHeight > 0 && format.sizes.empty())
        return {std::clamp(width, format.minWidth, format.maxWidth),
                std::clamp(height, format.minHeight, format.maxHeight)};
    return ::NearestSize(format.sizes, width, height);
}

bool CLibcameraSource::Open() {
    Close();
    std::string error;
    m_manager = m_managers(error);
    if (!m_manager) {
        m_status.Report(DevError::NoCamera, "Camera: libcamera cannot start (" + error + ")");
        return false;
    }
    const auto cameras = m_manager->Cameras();
    for (const auto& camera : cameras)
        if (m_strWanted.empty() || camera->Id() == m_strWanted) {
            m_camera = camera;
            break;
        }
    if (!m_camera) {
        m_status.Report(DevError::NoCamera, m_strWanted.empty()
                                                ? "Camera: no libcamera camera was found"
                                                : "Camera: no libcamera camera " + m_strWanted +
                                                      " was found (pictova --list-devices "
                                                      "names them)");
        Close();
        return false;
    }
    // From here Name() shows the real id even if the setting was empty. m_strWanted stays as set,
    // so a later Open still looks for the first camera in that case.
    m_strId = m_camera->Id();
    m_strModel = m_camera->Model();
    // Acquire gives a positive errno value, which is why it can be compared with EBUSY and passed
    // to strerror.
    if (const int err = m_camera->Acquire(); err != 0) {
        if (err == EBUSY)
            m_status.Report(DevError::CameraBusy,
                            "Camera: " + Name() + " is busy (another program is using it)");
        else
            m_status.Report(DevError::NoCamera,
                            "Camera: " + Name() + " cannot be opened (" + std::strerror(err) + ")");
        Close();
        return false;
    }
    // Set only after Acquire succeeded, so that Close() releases nothing this source did not
    // acquire.
    m_bAcquired = true;
    // Needed before StartStream, which looks up control names in m_controls for the first values
    // to send.
    m_controls = m_camera->Controls();
    const std::vector<SLcFormat> formats = m_camera->Formats();
    const SLcFormat* format = ChooseFormat(formats);
    if (!format) {
        std::string offered;
        for (const SLcFormat& f : formats)
            offered += (offered.empty() ? "" : ", ") +
                       (f.name.empty() ? CLcPixelFormats::Text(f.fourcc) : f.name);
        m_status.Report(DevError::UnsupportedFormat,
                        "Camera: " + Name() + " offers no picture format pictova reads (" +
                            (offered.empty() ? "none" : offered) + ")");
        Close();
        return false;
    }
    // A copy, as `format` points into a local vector. Close() leaves it in place, so
    // StandardSizes() still answers afterwards.
    m_format = *format;
    if (!StartStream()) {
        Close();
        return false;
    }
    // The first frames after a start are often badly exposed.
    for (int32_t i = 0; i < m_nSkipFrames; ++i)
        if (m_camera->TakeNewestFrame(kFrameTimeoutMs, [](const SLcFrame&) {}) != 1)
            break;
    return true;
}

// Needs an acquired camera, m_format and m_controls. Both Open and SetSize call it; on failure it
// only reports, and the caller closes.
bool CLibcameraSource::StartStream() {
    const auto [width, height] = NearestSize(m_format, m_nReqWidth, m_nReqHeight);
    std::string error;
    if (!m_camera->Configure(m_format.fourcc, width, height, m_stream, error)) {
        m_status.Report(DevError::UnsupportedFormat,
                        "Camera: " + Name() + " refused " + CLcPixelFormats::Text(m_format.fourcc) +
                            " at " + std::to_string(width) + "x" + std::to_string(height) + " (" +
                            error + ")");
        return false;
    }
    // Configure may settle on other values than those asked for. Another size is accepted, as
    // TakeFrame works from m_stream, but a changed format, an empty size or a stride too short for
    // one line would not fit the conversion. MJPEG has no lines, so its stride is not checked.
    if (m_stream.fourcc != m_format.fourcc || m_stream.width <= 0 || m_stream.height <= 0 ||
        (m_stream.fourcc != CLcPixelFormats::kMjpeg &&
         m_stream.stride < CFrameConverter::LeastBytesPerLine(
                               CLcPixelFormats::V4L2CodeOf(m_stream.fourcc), m_stream.width))) {
        m_status.Report(DevError::UnsupportedFormat,
                        "Camera: " + Name() + " offered " + CLcPixelFormats::Text(m_format.fourcc) +
                            " but configured " + CLcPixelFormats::Text(m_stream.fourcc) + " " +
                            std::to_string(m_stream.width) + "x" + std::to_string(m_stream.height) +
                            ", stride " + std::to_string(m_stream.stride));
        return false;
    }
    // A new stream: everything wanted goes with its start.
    m_sent.clear();
    UpdatePixelAdjustments();
    if (!m_camera->Start(TakeChanges(), error)) {
        m_status.Report(DevError::GrabFailed,
                        "Camera: " + Name() + " cannot start streaming (" + error + ")");
        return false;
    }
    m_bStreaming = true;
    return true;
}

// The camera stays acquired and m_camera stays set, so SetSize can configure it again right away.
void CLibcameraSource::StopCamera() {
    if (m_camera && m_bStreaming)
        m_camera->Stop();
    m_bStreaming = false;
}

// Undoes Open in reverse: the stream, the acquisition, the camera, then the manager. The two flags
// and the null check make repeated calls harmless, as when the destructor follows an earlier
// Close.
void CLibcameraSource::Close() {
    StopCamera();
    if (m_camera && m_bAcquired)
        m_camera->Release();
    m_bAcquired = false;
    m_camera.reset();
    m_manager.reset();
}

// On success exactly one of frame.jpeg and frame.rgb is filled and the other is cleared. On
// failure the frame may be partly changed, so its contents must not be used.
bool CLibcameraSource::TakeFrame(const SLcFrame& lcFrame, SFrame& frame) {
    if (lcFrame.error) {
        m_status.Report(DevError::GrabFailed, "Camera: " + Name() + " sent a damaged frame");
        return false;
    }
    frame.width = m_stream.width;
    frame.height = m_stream.height;
    frame.card = SFrame::SCard();
    if (m_stream.fourcc == CLcPixelFormats::kMjpeg) {
        if (lcFrame.size == 0) {
            m_status.Report(DevError::GrabFailed, "Camera: " + Name() + " sent an empty frame");
            return false;
        }
        // Copied because the data sits in a buffer that goes back to the camera once the callback
        // returns.
        frame.jpeg.assign(lcFrame.data, lcFrame.data + lcFrame.size);
        frame.rgb.clear();
        return true;
    }
    const SPixelFormat format = CLcPixelFormats::PixelFormatOf(m_stream);
    // Three bytes a pixel: 640x480 needs 921600. Starting with a size_t keeps the product out of
    // 32-bit arithmetic.
    frame.rgb.resize(size_t{3} * static_cast<size_t>(frame.width) *
                     static_cast<size_t>(frame.height));
    if (!CFrameConverter::ToRgb(format, lcFrame.data, lcFrame.size, frame.rgb.data())) {
        m_status.Report(DevError::GrabFailed,
                        "Camera: " + Name() + " sent a frame shorter than its image (" +
                            std::to_string(lcFrame.size) + " of " +
                            std::to_string(CFrameConverter::FrameBytes(format)) + " bytes)");
        return false;
    }
    frame.jpeg.clear();
    return true;
}

bool CLibcameraSource::Grab(SFrame& frame) {
    // A camera that was gone or busy is opened again at the next grab.
    if (!m_bStreaming && !Open())
        return false;
    // Set by the callback, which runs before TakeNewestFrame returns; it stays false for a frame
    // TakeFrame turns down.
    bool ok = false;
    const int result = m_camera->TakeNewestFrame(
        kFrameTimeoutMs, [&](const SLcFrame& lcFrame) { ok = TakeFrame(lcFrame, frame); });
    // Closing clears m_bStreaming, so the next Grab goes through Open again.
    if (result < 0) {
        m_status.Report(DevError::CameraGone, "Camera: " + Name() + " is gone");
        Close();
        return false;
    }
    // A timeout leaves the stream running, and the next Grab simply waits again.
    if (result == 0) {
        m_status.Report(DevError::GrabFailed, "Camera: " + Name() + " sent no frame within " +
                                                  std::to_string(kFrameTimeoutMs / 1000) + " s");
        return false;
    }
    return ok;
}

std::string CLibcameraSource::Describe() const {
    if (m_strModel.empty())
        return "libcamera camera " + (m_strId.empty() ? std::string("(the first)") : m_strId);
    return "libcamera camera " + m_strModel + " (" + m_strId + ")";
}

bool CLibcameraSource::DeliversJpeg() const {
    return m_bStreaming && m_stream.fourcc == CLcPixelFormats::kMjpeg;
}

SizeList CLibcameraSource::StandardSizes() const {
    // Empty before the first successful format choice, and for a camera that gives only a range.
    return SizeList(m_format.sizes.begin(), m_format.sizes.end());
}

void CLibcameraSource::SetSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return;
    m_nReqWidth = width;
    m_nReqHeight = height;
    // Compares the size the request leads to, not the request itself. A camera with a range up to
    // 1920x1080 that already runs at that size is not interrupted by a request for 4000x3000.
    // Without a stream the request just waits for StartStream.
    if (!m_bStreaming ||
        NearestSize(m_format, width, height) == std::make_pair(m_stream.width, m_stream.height))
        return;
    // Another size is another configuration: stop, configure, start again.
    StopCamera();
    // After a failed restart the source is closed, and the next Grab opens it with the size stored
    // above.
    if (!StartStream())
        Close();
}

std::pair<int32_t, int32_t> CLibcameraSource::CurrentSize() const {
    if (m_bStreaming)
        return {m_stream.width, m_stream.height};
    return {m_nReqWidth, m_nReqHeight};
}

// The pointer goes into m_controls and is good until Open replaces that list.
const SLcControlInfo* CLibcameraSource::FindControl(const std::string& name) const {
    for (const SLcControlInfo& c : m_controls)
        if (c.name == name)
            return &c;
    return nullptr;
}

std::vector<std::pair<std::string, double>> CLibcameraSource::Wanted() const {
    std::vector<std::pair<std::string, double>> wanted;
    auto sent = [&](const char* name) {
        return std::any_of(m_sent.begin(), m_sent.end(),
                           [&](const SLcControlValue& v) { return v.name == name; });
    };
    // libcamera's brightness runs -1 to 1 around 0, its contrast 0 up around
    // 1. A neutral adjustment is sent only to undo one sent before.
    if (m_wanted.brightness != 0 || sent("Brightness"))
        wanted.emplace_back("Brightness", m_wanted.brightness / 50.0);
    // An adjustment of 25 gives contrast 1.5 and brightness 0.5; -50 gives contrast 0 and
    // brightness -1.
    if (m_wanted.contrast != 0 || sent("Contrast"))
        wanted.emplace_back("Contrast", 1.0 + m_wanted.contrast / 50.0);
    const SCameraControls& c = m_wantedControls;
    // The controls from here on are optional: an unset one adds nothing, and no neutral value is
    // sent in its place.
    if (c.autoExposure)
        wanted.emplace_back("AeEnable", *c.autoExposure ? 1 : 0);
    if (c.exposure)
        wanted.emplace_back("ExposureTime", *c.exposure); // microseconds
    if (c.autoWhiteBalance)
        wanted.emplace_back("AwbEnable", *c.autoWhiteBalance ? 1 : 0);
    if (c.whiteBalanceTemperature)
        wanted.emplace_back("ColourTemperature", *c.whiteBalanceTemperature);
    if (c.gain)
        wanted.emplace_back("AnalogueGain", *c.gain);
    if (c.sharpness)
        wanted.emplace_back("Sharpness", *c.sharpness);
    if (c.autoFocus) // continuous, or manual
        wanted.emplace_back("AfMode", *c.autoFocus ? 2 : 0);
    if (c.focus)
        wanted.emplace_back("LensPosition", *c.focus);
    return wanted;
}

// Calling this marks the values as sent, so the caller must pass the result on to the camera. A
// dropped result would not be offered again on this stream.
std::vector<SLcControlValue> CLibcameraSource::TakeChanges() {
    std::vector<SLcControlValue> changes;
    for (const auto& [name, wanted] : Wanted()) {
        const SLcControlInfo* info = FindControl(name);
        if (!info)
            continue; // the camera lacks it
        double value = wanted;
        // Equal limits mean no usable range, as when both were read as 0. Clamping to them would
        // force every value to one number.
        if (info->maximum > info->minimum)
            value = std::clamp(value, info->minimum, info->maximum);
        // The `false` only fills the place: each case below stores the control's own type or skips
        // the control. CSystemCamera builds the libcamera value from the type held here.
        SLcControlValue typed{name, false};
        switch (info->type) {
        case SLcControlInfo::Type::Bool:
            typed.value = value != 0;
            break;
        case SLcControlInfo::Type::Integer:
            typed.value = static_cast<int32_t>(std::lround(value));
            break;
        case SLcControlInfo::Type::Float:
            typed.value = static_cast<float>(value);
            break;
        case SLcControlInfo::Type::Other:
            continue;
        }
        auto sent = std::find_if(m_sent.begin(), m_sent.end(),
                                 [&](const SLcControlValue& v) { return v.name == name; });
        // Compared after clamping and rounding, so for an Integer control 10.2 followed by 10.4 is
        // sent once, as 10.
        if (sent != m_sent.end() && *sent == typed)
            continue;
        if (sent != m_sent.end())
            *sent = typed;
        else
            m_sent.push_back(typed);
        changes.push_back(std::move(typed));
    }
    return changes;
}

// Starts from m_wanted each time, so an adjustment the camera takes over is not applied to the
// pixels as well. Before the first Open m_controls is empty and everything stays in m_rest;
// StartStream works it out again once the controls are known.
void CLibcameraSource::UpdatePixelAdjustments() {
    m_rest = m_wanted;
    if (FindControl("Brightness"))
        m_rest.brightness = 0;
    if (FindControl("Contrast"))
        m_rest.contrast = 0;
}

void CLibcameraSource::SendChanges() {
    UpdatePixelAdjustments();
    // Before the stream starts, Start sends them.
    if (!m_bStreaming)
        return;
    const std::vector<SLcControlValue> changes = TakeChanges();
    if (!changes.empty())
        m_camera->SetControls(changes);
}

void CLibcameraSource::SetAdjustments(const SAdjustments& wanted) {
    m_wanted = wanted;
    SendChanges();
}

void CLibcameraSource::SetCameraControls(const SCameraControls& wanted) {
    m_wantedControls = wanted;
    SendChanges();
}
