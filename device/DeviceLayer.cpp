// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceLayer.h"

#include "CameraUrl.h"
#include "FrameCodec.h"
#include "GrabFileWriter.h"
#include "HttpSnapshotSource.h"
#include "MjpegStreamSource.h"
#include "PictureFileSource.h"
#include "PixelAdjust.h"
#include "TestCardSource.h"
#include "V4L2Source.h"
#include "V4L2SystemApi.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace {

// Runs one capture source at a time: SelectSource stores the choice, Open builds the source, and
// Grab takes a frame, applies the adjustments the source left over, writes the grab file and keeps
// the frame for GetLastFrame and ReadGrabbedFrame. The chosen size, the adjustments and the grab
// file name belong to the layer, so they outlast a Close and are given to the next source. Public
// operations share one recursive mutex, since some of them call each other with the lock already
// held. Failures are reported through m_status, which a successful Grab clears.
constexpr int kJpegQuality = 90;

using Lock = std::lock_guard<std::recursive_mutex>;

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    // Blank text has to leave here, because substr would throw on npos. For " a " the start and
    // the last position are both 1, which gives length 1.
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Writes rest only on a match, and keeps its upper and lower case, which matters for the paths
// that follow a prefix.
bool StartsWithNoCase(const std::string& s, const char* prefix, std::string& rest) {
    const size_t n = std::strlen(prefix);
    if (s.size() < n || strncasecmp(s.c_str(), prefix, n) != 0)
        return false;
    rest = s.substr(n);
    return true;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    // The length test comes first, so the pointer never starts before the text when the name is
    // shorter than the suffix.
    return s.size() >= n && strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

int32_t Clamp50(int32_t v) {
    return std::clamp(v, -50, 50);
}

// The kinds of camera that come as modules, in the order `auto` tries them
// (after the V4L2 cameras).
constexpr CDeviceLayer::SModuleKind kModuleKinds[] = {
    {"libcamera:", "pictova-libcamera", "libcamera cameras", false},
    {"rtsp://", "pictova-ffmpeg", "RTSP cameras", true},
    {"rtsp+udp://", "pictova-ffmpeg", "RTSP cameras", true},
};

} // namespace

const CDeviceLayer::SModuleKind* CDeviceLayer::FindModuleKind(const std::string& spec) {
    std::string rest;
    for (const SModuleKind& kind : kModuleKinds)
        if (StartsWithNoCase(Trim(spec), kind.pszScheme, rest))
            return &kind;
    return nullptr;
}

std::vector<SCameraInfo> CDeviceLayer::ListModuleCameras() {
    std::vector<SCameraInfo> cameras;
    CCaptureModules modules;
    for (const SModuleKind& kind : kModuleKinds) {
        std::string error;
        ICaptureModule* module = CCaptureModules::IsInstalled(kind.pszModule)
                                     ? modules.Find(kind.pszModule, error)
                                     : nullptr;
        if (!module)
            continue;
        std::vector<SCameraInfo> more = module->ListCameras();
        cameras.insert(cameras.end(), std::make_move_iterator(more.begin()),
                       std::make_move_iterator(more.end()));
    }
    return cameras;
}

CDeviceLayer::CDeviceLayer(IV4L2Api& api, IClock& clock) : m_api(api), m_clock(clock) {}

CDeviceLayer::~CDeviceLayer() {
    Close();
}

bool CDeviceLayer::ParseSpec(const std::string& text, Kind& kind, std::string& argument) {
    const std::string spec = Trim(text);
    std::string rest;
    argument.clear();
    if (spec.empty() || strcasecmp(spec.c_str(), "auto") == 0) {
        kind = Kind::Auto;
        return true;
    }
    if (strcasecmp(spec.c_str(), "test") == 0) {
        kind = Kind::Test;
        return true;
    }
    if (StartsWithNoCase(spec, "file:", rest) && !Trim(rest).empty()) {
        kind = Kind::File;
        argument = Trim(rest);
        return true;
    }
    if (StartsWithNoCase(spec, "v4l2:", rest) && !Trim(rest).empty()) {
        kind = Kind::V4L2;
        argument = Trim(rest);
        return true;
    }
    if (const SModuleKind* module = FindModuleKind(spec)) {
        argument = Trim(spec.substr(std::strlen(module->pszScheme)));
        if (module->bNeedsArgument && argument.empty())
            return false;
        kind = Kind::Module;
        return true;
    }
    CCameraUrl url;
    if (CCameraUrl::Parse(spec, url)) {
        kind = Kind::Network;
        argument = spec;
        return true;
    }
    return false;
}

int32_t CDeviceLayer::SelectSource(const char* spec, int32_t skipFrames) {
    Lock lock(m_mutex);
    Kind kind;
    std::string argument;
    const std::string text = spec ? spec : "";
    if (!ParseSpec(text, kind, argument)) {
        m_status.Report(DevError::BadSource, "Camera: the Device setting \"" +
                                                 CCameraUrl::ShownText(text) +
                                                 "\" is none of " + kDeviceSpecForms);
        return 0;
    }
    Close();
    m_kind = kind;
    m_strSpec = Trim(text);
    m_strArgument = argument;
    m_pModuleKind = kind == Kind::Module ? FindModuleKind(text) : nullptr;
    m_nSkipFrames = std::max(0, skipFrames);
    m_status.Clear();
    return 1;
}

void CDeviceLayer::SetStatusCallback(DevStatusCallback callback) {
    Lock lock(m_mutex);
    m_status.SetCallback(std::move(callback));
}

void CDeviceLayer::SetNetworkCamera(const SNetworkCameraSettings& settings) {
    Lock lock(m_mutex);
    m_network = settings;
}

DevError CDeviceLayer::LastError() {
    Lock lock(m_mutex);
    return m_status.LastError();
}

std::unique_ptr<ICaptureSource> CDeviceLayer::OpenAuto() {
    // The first camera that opens. Without one there is no picture: the test
    // card is only for who asks for it, never a stand-in published as a
    // picture. The failure of the first camera tried says why.
    m_status.SetMuted(true);
    DevError firstError = DevError::None;
    std::string strFirstText;
    for (const std::string& path : m_api.ListDevices()) {
        auto camera = std::make_unique<CV4L2Source>(path, m_nSkipFrames, m_api, m_status);
        if (m_nWidth > 0)
            camera->SetSize(m_nWidth, m_nHeight);
        if (camera->Open()) {
            m_status.SetMuted(false);
            return camera;
        }
        if (firstError == DevError::None ||
            (m_status.LastError() == DevError::CameraBusy && firstError != DevError::CameraBusy)) {
            firstError = m_status.LastError();
            strFirstText = m_status.LastText();
        }
    }
    // Then the first camera of each installed module that needs no argument;
    // a module that is not installed is no camera.
    for (const SModuleKind& kind : kModuleKinds) {
        if (kind.bNeedsArgument || !CCaptureModules::IsInstalled(kind.pszModule))
            continue;
        auto camera = MakeModuleSource(kind, "");
        if (camera && camera->Open()) {
            m_status.SetMuted(false);
            return camera;
        }
        if (firstError == DevError::None && m_status.LastError() != DevError::NoCamera) {
            firstError = m_status.LastError();
            strFirstText = m_status.LastText();
        }
    }
    m_status.SetMuted(false);
    if (firstError == DevError::None)
        m_status.Report(DevError::NoCamera,
                        "Camera: no camera was found (Device is auto; test draws a test card)");
    else
        m_status.Report(firstError, strFirstText);
    return nullptr;
}

std::unique_ptr<ICaptureSource> CDeviceLayer::MakeModuleSource(const SModuleKind& kind,
                                                               const std::string& argument) {
    std::string error;
    ICaptureModule* module = m_modules.Find(kind.pszModule, error);
    if (!module) {
        m_status.Report(DevError::ModuleMissing, std::string("Camera: ") + kind.pszCameras +
                                                     " need the " + kind.pszModule + " module (" +
                                                     error + ")");
        return nullptr;
    }
    SModuleSourceArgs args;
    args.strSpec = m_kind == Kind::Module ? m_strSpec : kind.pszScheme + argument;
    args.strArgument = argument;
    args.pStatus = &m_status;
    args.nSkipFrames = m_nSkipFrames;
    args.network = m_network;
    auto source = module->MakeSource(args);
    if (source && m_nWidth > 0)
        source->SetSize(m_nWidth, m_nHeight);
    return source;
}

int32_t CDeviceLayer::Open(int32_t, void*) {
    Lock lock(m_mutex);
    Close();
    m_status.Clear();
    bool ready = true;
    switch (m_kind) {
    case Kind::Auto:
        m_source = OpenAuto();
        if (!m_source)
            return 0;
        break;
    case Kind::Test:
        m_source = std::make_unique<CTestCardSource>(m_clock);
        m_source->Open();
        break;
    case Kind::File:
        m_source = std::make_unique<CPictureFileSource>(m_strArgument, m_status);
        m_source->Open();
        break;
    case Kind::Network: {
        CCameraUrl url;
        CCameraUrl::Parse(m_strArgument, url);
        if (url.IsStream())
            m_source = std::make_unique<CMjpegStreamSource>(url, m_network, m_status);
        else
            m_source = std::make_unique<CHttpSnapshotSource>(url, m_network, m_status);
        m_source->Open();
        break;
    }
    case Kind::V4L2: {
        auto camera = std::make_unique<CV4L2Source>(m_strArgument, m_nSkipFrames, m_api, m_status);
        if (m_nWidth > 0)
            camera->SetSize(m_nWidth, m_nHeight);
        // A camera held by another program is still ours to use once it is
        // free: the grabs open it then.
        ready = camera->Open() || m_status.LastError() == DevError::CameraBusy;
        m_source = std::move(camera);
        break;
    }
    case Kind::Module: {
        auto camera = MakeModuleSource(*m_pModuleKind, m_strArgument);
        if (!camera)
            return 0;
        ready = camera->Open() || m_status.LastError() == DevError::CameraBusy;
        m_source = std::move(camera);
        break;
    }
    }
    if (m_nWidth > 0)
        m_source->SetSize(m_nWidth, m_nHeight);
    PushAdjustments();
    m_strInterface = m_source->Describe();
    if (!ready) {
        m_source.reset();
        return 0;
    }
    return 1;
}

// May be called with nothing open. It drops both grab frames, which ends the life of pointers from
// GetLastFrame, but keeps the source choice, the size, the adjustments and the interface text for
// the next Open.
int32_t CDeviceLayer::Close() {
    Lock lock(m_mutex);
    if (m_source)
        m_source->Close();
    m_source.reset();
    m_frame = SFrame();
    m_spare = SFrame();
    m_bHaveFrame = false;
    m_grabStamp = SFileStamp();
    return 1;
}

int32_t CDeviceLayer::BeginConfig() {
    Lock lock(m_mutex);
    return m_source ? 1 : 0;
}

// Picks the format by the file name alone and may decode into the frame on the way. Returns false
// after reporting the reason; m_grabStamp changes only on success, so it keeps matching the last
// frame that was written.
bool CDeviceLayer::WriteGrabFile(SFrame& frame) {
    std::string error;
    bool ok = false;
    // Only the BMP branch fills this in.
    SFileStamp written;
    if (EndsWithNoCase(m_strGrabFile, ".jpg") || EndsWithNoCase(m_strGrabFile, ".jpeg")) {
        // A camera's own JPEG is passed on without encoding it again, so it loses no quality; only
        // a frame that holds pixels alone is encoded.
        m_encoded = frame.jpeg.empty() ? CFrameCodec::EncodeJpeg(frame, kJpegQuality)
                                       : CFrameCodec::WithHuffmanTables(frame.jpeg);
        ok = CGrabFileWriter::Write(m_strGrabFile, m_encoded, error);
    } else {
        // A frame from an MJPEG camera has no pixels yet. Decoding puts them into the frame
        // itself, where ReadGrabbedFrame later finds them.
        if (frame.rgb.empty() && !CFrameCodec::DecodeJpeg(frame)) {
            m_status.Report(DevError::GrabFailed, "Camera: the camera sent a frame that could "
                                                  "not be decoded");
            return false;
        }
        ok = CGrabFileWriter::Write(
            m_strGrabFile,
            [&](const CGrabFileWriter::Sink& sink) {
                return CFrameCodec::WriteBmp(frame, sink, m_encoded);
            },
            error, &written);
    }
    if (!ok) {
        m_status.Report(DevError::WriteFailed,
                        "Camera: cannot write the grab file " + m_strGrabFile + " (" +
                            (error.empty() ? "encoding failed" : error) + ")");
        return false;
    }
    // Only a BMP holds exactly the frame's pixels; a JPEG grab file is read back.
    m_grabStamp = written;
    return true;
}

int32_t CDeviceLayer::Grab() {
    Lock lock(m_mutex);
    if (!m_source) {
        m_status.Report(DevError::NoCamera, "Camera: no capture device is open");
        return 0;
    }
    // Grab into the spare frame: a failed grab leaves the last one intact,
    // and the two buffers are reused from grab to grab.
    SFrame& frame = m_spare;
    if (!m_source->Grab(frame))
        return 0;
    // Asked after the grab, because a camera that was busy at Open is opened only by a grab, and
    // what is left for the pixels depends on the source.
    const SAdjustments rest = m_source->PixelAdjustments();
    if (!rest.IsNeutral()) {
        if (frame.rgb.empty() && !CFrameCodec::DecodeJpeg(frame)) {
            m_status.Report(DevError::GrabFailed, "Camera: the camera sent a frame that could "
                                                  "not be decoded");
            return 0;
        }
        // The JPEG still shows the unadjusted picture, and WriteGrabFile would prefer it to the
        // changed pixels.
        frame.jpeg.clear();
        CPixelAdjust::Apply(frame, rest);
    }
    // Leaving before the swap keeps m_frame and m_grabStamp describing the same earlier grab when
    // the write fails.
    if (!WriteGrabFile(frame))
        return 0;
    // The previous frame becomes the spare, so a pointer from GetLastFrame now leads into the
    // buffer the next Grab overwrites.
    std::swap(m_frame, m_spare);
    m_bHaveFrame = true;
    m_status.Clear();
    return 1;
}

int32_t CDeviceLayer::GrabLiveFrame(SFrame& frame) {
    Lock lock(m_mutex);
    if (!m_source)
        return 0;
    if (!m_source->Grab(frame))
        return 0;
    const SAdjustments rest = m_source->PixelAdjustments();
    if (!rest.IsNeutral()) {
        if (frame.rgb.empty() && !CFrameCodec::DecodeJpeg(frame))
            return 0;
        frame.jpeg.clear();
        CPixelAdjust::Apply(frame, rest);
    }
    if (!frame.jpeg.empty())
        frame.jpeg = CFrameCodec::WithHuffmanTables(frame.jpeg);
    return 1;
}

// A null or empty name is refused and the earlier one stays. The path itself is not tried until a
// grab writes to it.
int32_t CDeviceLayer::SetGrabFile(const char* fileName) {
    Lock lock(m_mutex);
    if (!fileName || !*fileName)
        return 0;
    m_strGrabFile = fileName;
    return 1;
}

// Both sides must be positive, which lets Open read a width above 0 as a size having been chosen.
// The size is kept for later sources and also goes to the open one at once.
int32_t CDeviceLayer::SetGrabSize(int32_t width, int32_t height) {
    Lock lock(m_mutex);
    if (width <= 0 || height <= 0)
        return 0;
    m_nWidth = width;
    m_nHeight = height;
    if (m_source)
        m_source->SetSize(width, height);
    return 1;
}

std::string CDeviceLayer::GetInterfaceText() {
    Lock lock(m_mutex);
    // The string is copied while this lock is still held, so another thread cannot change it
    // halfway.
    return InterfaceText();
}

const char* CDeviceLayer::InterfaceText() {
    Lock lock(m_mutex);
    if (m_source) { // a camera names itself once it has opened
        std::string text = m_source->Describe();
        // Assigning only a changed text keeps pointers handed out earlier valid for as long as the
        // description stays the same.
        if (text != m_strInterface)
            m_strInterface = std::move(text);
    }
    return m_strInterface.c_str();
}

int32_t CDeviceLayer::CanWriteFormat(const char* extension) {
    Lock lock(m_mutex);
    if (!extension)
        return 0;
    // One leading dot is skipped, so ".JPG" and "jpg" get the same answer. For JPEG that answer
    // depends on the open source and is 0 when none is open.
    const std::string ext = Trim(extension[0] == '.' ? extension + 1 : extension);
    if (strcasecmp(ext.c_str(), "bmp") == 0)
        return 1;
    if (strcasecmp(ext.c_str(), "jpg") == 0 || strcasecmp(ext.c_str(), "jpeg") == 0)
        return m_source && m_source->DeliversJpeg() ? 1 : 0;
    return 0;
}

void CDeviceLayer::PushAdjustments() {
    if (!m_source)
        return;
    m_source->SetAdjustments(m_adjust);
    m_source->SetCameraControls(m_controls);
}

int32_t CDeviceLayer::SetColorBalance(int32_t red, int32_t green, int32_t blue) {
    Lock lock(m_mutex);
    // Values out of range are pulled to the nearest limit instead of being refused: 80 is stored
    // as 50 and -70 as -50.
    m_adjust.red = Clamp50(red);
    m_adjust.green = Clamp50(green);
    m_adjust.blue = Clamp50(blue);
    PushAdjustments();
    return 1;
}

int32_t CDeviceLayer::SetBrightness(int32_t value) {
    Lock lock(m_mutex);
    m_adjust.brightness = Clamp50(value);
    PushAdjustments();
    return 1;
}

int32_t CDeviceLayer::SetContrast(int32_t value) {
    Lock lock(m_mutex);
    m_adjust.contrast = Clamp50(value);
    PushAdjustments();
    return 1;
}

int32_t CDeviceLayer::SetNegative(int32_t value) {
    Lock lock(m_mutex);
    // Any non-zero value is stored as 1.
    m_adjust.negative = value ? 1 : 0;
    PushAdjustments();
    return 1;
}

int32_t CDeviceLayer::SetCameraControls(const SCameraControls& wanted) {
    Lock lock(m_mutex);
    m_controls = wanted;
    if (m_source)
        m_source->SetCameraControls(m_controls);
    return 1;
}

int32_t CDeviceLayer::GetSizeCount() {
    Lock lock(m_mutex);
    return m_source ? static_cast<int32_t>(m_source->StandardSizes().size()) : 0;
}

int32_t CDeviceLayer::GetSize(int32_t index, int32_t* width, int32_t* height) {
    Lock lock(m_mutex);
    if (!m_source)
        return 0;
    // The list is fetched anew on each call, so an index is checked against the sizes of the
    // source open now, which may not be the one GetSizeCount counted.
    const SizeList sizes = m_source->StandardSizes();
    if (index < 0 || index >= static_cast<int32_t>(sizes.size()))
        return 0;
    if (width)
        *width = sizes[index].first;
    if (height)
        *height = sizes[index].second;
    return 1;
}

int32_t CDeviceLayer::SupportsCustomSize() {
    Lock lock(m_mutex);
    return m_source && m_source->SupportsCustomSize() ? 1 : 0;
}

int32_t CDeviceLayer::GetCurrentSize(int32_t* width, int32_t* height) {
    Lock lock(m_mutex);
    // With no source open, the answer is the size asked for, and the call still returns 1.
    std::pair<int32_t, int32_t> size{m_nWidth, m_nHeight};
    if (m_source)
        size = m_source->CurrentSize();
    if (width)
        *width = size.first;
    if (height)
        *height = size.second;
    return 1;
}

int32_t CDeviceLayer::SetParameter(int32_t parameter, int32_t value) {
    Lock lock(m_mutex);
    if (parameter < 0 || parameter >= static_cast<int32_t>(std::size(m_nParameters)))
        return 0;
    m_nParameters[parameter] = value;
    return 1;
}

int32_t CDeviceLayer::GetLastFrame(int32_t* width, int32_t* height, const uint8_t** rgb) {
    Lock lock(m_mutex);
    if (!m_bHaveFrame)
        return 0;
    // After a JPEG grab the frame may hold no pixels. The first call decodes them into m_frame,
    // and later calls for the same frame reuse them.
    if (m_frame.rgb.empty() && !CFrameCodec::DecodeJpeg(m_frame))
        return 0;
    if (width)
        *width = m_frame.width;
    if (height)
        *height = m_frame.height;
    if (rgb)
        *rgb = m_frame.rgb.data();
    return 1;
}

void CDeviceLayer::ReleaseLastFrame() {
    Lock lock(m_mutex);
    m_frame = SFrame();
    m_spare = SFrame();
    std::vector<uint8_t>().swap(m_encoded);
    m_bHaveFrame = false;
    m_grabStamp = SFileStamp();
}

int32_t CDeviceLayer::ReadGrabbedFrame(const char* fileName, const DevFrameReader& take) {
    Lock lock(m_mutex);
    // The stamp is tested as well as the pixels, because GetLastFrame may have decoded a JPEG
    // grab; pixels are then present although the grab file is not a BMP holding them.
    if (!fileName || !take || !m_bHaveFrame || m_frame.rgb.empty() || m_grabStamp.size < 0)
        return 0;
    SFileStamp now;
    // Compares the file as it is now with the stamp taken at writing, so a replaced or edited file
    // sends the caller back to reading it.
    if (!SFileStamp::Of(fileName, now) || !(now == m_grabStamp))
        return 0;
    take(m_frame.width, m_frame.height, m_frame.rgb.data());
    return 1;
}

namespace {

// The layer with the real V4L2 calls it drives; the calls are a base of
// their own so that they exist before the layer takes them.
struct SV4L2Calls {
    CV4L2SystemApi api;
};

// The order of the bases matters at the end too: CDeviceLayer is destroyed first, and its Close
// can still use api.
class CCameraLayer : private SV4L2Calls, public CDeviceLayer {
public:
    explicit CCameraLayer(IClock& clock) : CDeviceLayer(api, clock) {}
};

} // namespace

bool IsDeviceSpec(const std::string& spec) {
    CDeviceLayer::Kind kind;
    std::string argument;
    return CDeviceLayer::ParseSpec(spec, kind, argument);
}

// Each call gives a separate layer with its own api, sharing no source or settings with the one
// behind the Dev* functions.
std::unique_ptr<IDeviceApi> MakeDeviceLayer(IClock& clock) {
    return std::make_unique<CCameraLayer>(clock);
}
