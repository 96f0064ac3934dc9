// SPDX-License-Identifier: GPL-3.0-or-later
#include "LibcameraSource.h"

#include "FrameConverter.h"
#include "LcPixelFormats.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>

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

std::pair<int32_t, int32_t> CLibcameraSource::NearestSize(const SLcFormat& format, int32_t width,
                                                          int32_t height) {
    if (format.maxWidth > 0 && format.maxHeight > 0 && format.sizes.empty())
        return {std::clamp(width, format.minWidth, format.maxWidth),
                std::clamp(height, format.minHeight, format.maxHeight)};
    std::pair<int32_t, int32_t> best{width, height};
    int64_t bestScore = std::numeric_limits<int64_t>::max();
    for (const auto& s : format.sizes) {
        const int64_t score =
            std::abs(int64_t{s.first} - width) + std::abs(int64_t{s.second} - height);
        if (score < bestScore) {
            bestScore = score;
            best = s;
        }
    }
    return best;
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
    m_strId = m_camera->Id();
    m_strModel = m_camera->Model();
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
    m_bAcquired = true;
    m_controls = m_camera->Controls();
    const std::vector<SLcFormat> formats = m_camera->Formats();
    const SLcFormat* format = ChooseFormat(formats);
    if (!format) {
        std::string offered;
        for (const SLcFormat& f : formats)
            offered += (offered.empty() ? "" : ", ") + CLcPixelFormats::Text(f.fourcc);
        m_status.Report(DevError::UnsupportedFormat,
                        "Camera: " + Name() + " offers no picture format pictova reads (" +
                            (offered.empty() ? "none" : offered) + ")");
        Close();
        return false;
    }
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
    if (!m_camera->Start(ControlsFor(m_wanted, SAdjustments()), error)) {
        m_status.Report(DevError::GrabFailed,
                        "Camera: " + Name() + " cannot start streaming (" + error + ")");
        return false;
    }
    m_bStreaming = true;
    return true;
}

void CLibcameraSource::StopCamera() {
    if (m_camera && m_bStreaming)
        m_camera->Stop();
    m_bStreaming = false;
}

void CLibcameraSource::Close() {
    StopCamera();
    if (m_camera && m_bAcquired)
        m_camera->Release();
    m_bAcquired = false;
    m_camera.reset();
    m_manager.reset();
}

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
        frame.jpeg.assign(lcFrame.data, lcFrame.data + lcFrame.size);
        frame.rgb.clear();
        return true;
    }
    const SPixelFormat format = CLcPixelFormats::PixelFormatOf(m_stream);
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
    bool ok = false;
    const int result = m_camera->TakeNewestFrame(
        kFrameTimeoutMs, [&](const SLcFrame& lcFrame) { ok = TakeFrame(lcFrame, frame); });
    if (result < 0) {
        m_status.Report(DevError::CameraGone, "Camera: " + Name() + " is gone");
        Close();
        return false;
    }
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
    return SizeList(m_format.sizes.begin(), m_format.sizes.end());
}

void CLibcameraSource::SetSize(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return;
    m_nReqWidth = width;
    m_nReqHeight = height;
    if (!m_bStreaming ||
        NearestSize(m_format, width, height) == std::make_pair(m_stream.width, m_stream.height))
        return;
    // Another size is another configuration: stop, configure, start again.
    StopCamera();
    if (!StartStream())
        Close();
}

std::pair<int32_t, int32_t> CLibcameraSource::CurrentSize() const {
    if (m_bStreaming)
        return {m_stream.width, m_stream.height};
    return {m_nReqWidth, m_nReqHeight};
}

std::vector<SLcControlValue> CLibcameraSource::ControlsFor(const SAdjustments& wanted,
                                                           const SAdjustments& before) {
    m_rest = wanted;
    std::vector<SLcControlValue> values;
    auto has = [&](const char* name) {
        return std::any_of(m_controls.begin(), m_controls.end(), [&](const SLcControlInfo& c) {
            return c.name == name && c.type == SLcControlInfo::Type::Float;
        });
    };
    // Only what changed is sent: a neutral adjustment on a fresh stream
    // leaves the camera's own setting alone. libcamera's brightness runs -1
    // to 1 around 0, its contrast 0 to 2 around 1.
    if (has("Brightness")) {
        if (wanted.brightness != before.brightness)
            values.push_back({"Brightness", static_cast<float>(wanted.brightness) / 50.0f});
        m_rest.brightness = 0;
    }
    if (has("Contrast")) {
        if (wanted.contrast != before.contrast)
            values.push_back({"Contrast", 1.0f + static_cast<float>(wanted.contrast) / 50.0f});
        m_rest.contrast = 0;
    }
    return values;
}

void CLibcameraSource::SetAdjustments(const SAdjustments& wanted) {
    const SAdjustments before = m_wanted;
    m_wanted = wanted;
    // Before the stream starts, Start sends them.
    const std::vector<SLcControlValue> values = ControlsFor(wanted, before);
    if (m_bStreaming && !values.empty())
        m_camera->SetControls(values);
}
