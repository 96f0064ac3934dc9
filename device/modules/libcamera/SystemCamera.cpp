// SPDX-License-Identifier: GPL-3.0-or-later
#include "SystemCamera.h"

#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>

using namespace libcamera;

namespace {

// A named list: newer libcamera takes the roles as a Span, which a vector
// converts to and a braced list does not.
const StreamRoles kRoles{StreamRole::Viewfinder};

// Arrays and types without a plain number come back as 0. A control with such limits therefore
// gets equal minimum and maximum, which CLibcameraSource::TakeChanges takes as no range.
double AsDouble(const ControlValue& value) {
    if (value.isArray())
        return 0;
    switch (value.type()) {
    case ControlTypeBool:
        return value.get<bool>() ? 1 : 0;
    case ControlTypeByte:
        return value.get<uint8_t>();
    case ControlTypeInteger32:
        return value.get<int32_t>();
    case ControlTypeInteger64:
        return static_cast<double>(value.get<int64_t>());
    case ControlTypeFloat:
        return value.get<float>();
    default:
        return 0;
    }
}

SLcControlInfo::Type TypeOf(const ControlId& id) {
    switch (id.type()) {
    case ControlTypeBool:
        return SLcControlInfo::Type::Bool;
    case ControlTypeByte:
    case ControlTypeInteger32:
    case ControlTypeInteger64:
        return SLcControlInfo::Type::Integer;
    case ControlTypeFloat:
        return SLcControlInfo::Type::Float;
    default:
        return SLcControlInfo::Type::Other;
    }
}

} // namespace

// Holding a share of the manager keeps the CameraManager alive for as long as this object exists.
CSystemCamera::CSystemCamera(std::shared_ptr<CameraManager> manager, std::shared_ptr<Camera> camera)
    : m_manager(std::move(manager)), m_camera(std::move(camera)), m_strId(m_camera->id()) {}

// Stop comes first because libcamera does not release a camera that is still running.
CSystemCamera::~CSystemCamera() {
    Stop();
    Release();
}

std::string CSystemCamera::Model() const {
    return m_camera->properties().get(properties::Model).value_or("");
}

// The configuration generated here is read for its formats and then dropped. Nothing is applied to
// the camera, so this works before Acquire and leaves m_config alone.
std::vector<SLcFormat> CSystemCamera::Formats() {
    std::vector<SLcFormat> formats;
    const std::unique_ptr<CameraConfiguration> config = m_camera->generateConfiguration(kRoles);
    if (!config || config->empty())
        return formats;
    const StreamFormats& offered = config->at(0).formats();
    for (const PixelFormat& pf : offered.pixelformats()) {
        if (pf.modifier() != 0)
            continue; // tiled or compressed layouts of the memory
        SLcFormat f;
        f.fourcc = pf.fourcc();
        f.name = pf.toString();
        for (const Size& s : offered.sizes(pf))
            f.sizes.emplace_back(static_cast<int32_t>(s.width), static_cast<int32_t>(s.height));
        // Pairs sort by width, then by height.
        std::sort(f.sizes.begin(), f.sizes.end());
        const SizeRange range = offered.range(pf);
        f.minWidth = static_cast<int32_t>(range.min.width);
        f.minHeight = static_cast<int32_t>(range.min.height);
        f.maxWidth = static_cast<int32_t>(range.max.width);
        f.maxHeight = static_cast<int32_t>(range.max.height);
        formats.push_back(std::move(f));
    }
    return formats;
}

std::vector<SLcControlInfo> CSystemCamera::Controls() {
    std::vector<SLcControlInfo> controls;
    for (const auto& [id, info] : m_camera->controls()) {
        SLcControlInfo c;
        c.name = id->name();
        c.id = id->id();
        c.type = TypeOf(*id);
        c.minimum = AsDouble(info.min());
        c.maximum = AsDouble(info.max());
        c.def = AsDouble(info.def());
        controls.push_back(std::move(c));
    }
    // libcamera keeps the controls in a hash map, so without sorting their order could differ from
    // run to run.
    std::sort(controls.begin(), controls.end(),
              [](const SLcControlInfo& a, const SLcControlInfo& b) { return a.id < b.id; });
    return controls;
}

// Turns libcamera's negative error codes into positive errno values, the form
// CLibcameraSource::Open compares with EBUSY. Acquiring twice is harmless and gives 0.
int CSystemCamera::Acquire() {
    if (m_bAcquired)
        return 0;
    const int ret = m_camera->acquire();
    if (ret < 0)
        return -ret;
    m_bAcquired = true;
    m_camera->disconnected.connect(this, &CSystemCamera::OnDisconnected);
    return 0;
}

void CSystemCamera::Release() {
    if (!m_bAcquired)
        return;
    // Disconnected first, so that the signal no longer reaches this object once the camera is
    // given up.
    m_camera->disconnected.disconnect(this);
    m_camera->release();
    m_bAcquired = false;
}

bool CSystemCamera::Configure(uint32_t fourcc, int32_t width, int32_t height, SLcStream& got,
                              std::string& error) {
    m_config = m_camera->generateConfiguration(kRoles);
    if (!m_config || m_config->empty()) {
        error = "no viewfinder stream";
        return false;
    }
    StreamConfiguration& cfg = m_config->at(0);
    cfg.pixelFormat = PixelFormat(fourcc);
    cfg.size = Size(static_cast<unsigned>(width), static_cast<unsigned>(height));
    // validate() may adjust the format and size to what the camera can do; only Invalid is
    // refused. `got` carries the final values, and the caller has to check them against its
    // request.
    if (m_config->validate() == CameraConfiguration::Invalid) {
        error = "not a valid configuration";
        return false;
    }
    if (const int ret = m_camera->configure(m_config.get()); ret < 0) {
        error = std::strerror(-ret);
        return false;
    }
    // The stream is known only after configure() succeeded. Start, MapBuffers and TakeNewestFrame
    // all depend on this pointer.
    m_pStream = cfg.stream();
    // Starts from defaults, so a camera that names no colour space leaves encoding and fullRange
    // unset instead of keeping those of an earlier configuration.
    got = SLcStream();
    got.fourcc = cfg.pixelFormat.fourcc();
    got.width = static_cast<int32_t>(cfg.size.width);
    got.height = static_cast<int32_t>(cfg.size.height);
    got.stride = cfg.stride;
    if (cfg.colorSpace) {
        switch (cfg.colorSpace->ycbcrEncoding) {
        case ColorSpace::YcbcrEncoding::Rec601:
            got.encoding = SLcStream::Encoding::Rec601;
            break;
        case ColorSpace::YcbcrEncoding::Rec709:
            got.encoding = SLcStream::Encoding::Rec709;
            break;
        case ColorSpace::YcbcrEncoding::Rec2020:
            got.encoding = SLcStream::Encoding::Rec2020;
            break;
        default:
            break;
        }
        got.fullRange = cfg.colorSpace->range == ColorSpace::Range::Full;
    }
    return true;
}

bool CSystemCamera::MapBuffers(std::string& error) {
    const auto& buffers = m_allocator->buffers(m_pStream);
    for (const std::unique_ptr<FrameBuffer>& buffer : buffers) {
        SMappedBuffer mapped;
        // Each dmabuf once, as far as its planes reach.
        std::map<int, size_t> reach;
        for (const FrameBuffer::Plane& plane : buffer->planes()) {
            // Planes may share one dmabuf. NV12 at 640x480 with planes at offsets 0 and 307200,
            // 307200 and 153600 bytes long, needs one mapping of 460800 bytes. Mapping from offset
            // 0 also spares the plane offsets from having to be page aligned.
            size_t& end = reach[plane.fd.get()];
            end = std::max(end, size_t{plane.offset} + plane.length);
        }
        std::map<int, const uint8_t*> base;
        for (const auto& [fd, length] : reach) {
            void* p = ::mmap(nullptr, length, PROT_READ, MAP_SHARED, fd, 0);
            if (p == MAP_FAILED) {
                error = std::string("mapping a buffer: ") + std::strerror(errno);
                // Recorded even when incomplete, so that UnmapBuffers also frees the mappings this
                // buffer already got.
                m_mapped.push_back(std::move(mapped));
                return false;
            }
            mapped.maps.emplace_back(p, length);
            base[fd] = static_cast<const uint8_t*>(p);
        }
        // Stays true while each plane begins where the one before it ended, as in the NV12 case
        // above. TakeNewestFrame can then hand out the mapped memory itself; otherwise it has to
        // gather the planes into a copy.
        bool contiguous = true;
        for (const FrameBuffer::Plane& plane : buffer->planes()) {
            const uint8_t* data = base[plane.fd.get()] + plane.offset;
            if (!mapped.planes.empty() &&
                mapped.planes.back().first + mapped.planes.back().second != data)
                contiguous = false;
            mapped.planes.emplace_back(data, plane.length);
            mapped.nSize += plane.length;
        }
        if (contiguous && !mapped.planes.empty())
            mapped.pContiguous = mapped.planes.front().first;
        m_mapped.push_back(std::move(mapped));
    }
    return true;
}

void CSystemCamera::UnmapBuffers() {
    for (SMappedBuffer& mapped : m_mapped)
        for (const auto& [p, length] : mapped.maps)
            ::munmap(p, length);
    m_mapped.clear();
}

// Names the camera does not have are passed over silently. The type held in each value becomes the
// type of the ControlValue, so callers must already supply the type the control expects.
ControlList CSystemCamera::ControlListOf(const std::vector<SLcControlValue>& values) const {
    ControlList list(controls::controls);
    for (const SLcControlValue& v : values)
        for (const auto& [id, info] : m_camera->controls())
            if (id->name() == v.name)
                std::visit([&, id = id](auto value) { list.set(id->id(), ControlValue(value)); },
                           v.value);
    return list;
}

// Allocates, maps, makes the requests, connects the signal, starts the camera and only then
// queues. From the mapping on, each failure goes through Stop(), which clears up whatever had been
// set up by then.
bool CSystemCamera::Start(const std::vector<SLcControlValue>& controls, std::string& error) {
    Stop();
    if (!m_pStream) {
        error = "not configured";
        return false;
    }
    auto allocator = std::make_unique<FrameBufferAllocator>(m_camera);
    if (const int ret = allocator->allocate(m_pStream); ret <= 0) {
        error = std::string("allocating buffers: ") + (ret < 0 ? std::strerror(-ret) : "none");
        return false;
    }
    m_allocator = std::move(allocator);
    if (!MapBuffers(error)) {
        Stop();
        return false;
    }
    const auto& buffers = m_allocator->buffers(m_pStream);
    for (size_t i = 0; i < buffers.size(); ++i) {
        // The index becomes the request's cookie, by which TakeNewestFrame finds the mapping in
        // m_mapped. Both lists must therefore keep the allocator's buffer order.
        std::unique_ptr<Request> request = m_camera->createRequest(i);
        if (!request || request->addBuffer(m_pStream, buffers[i].get()) < 0) {
            error = "making a request";
            Stop();
            return false;
        }
        m_requests.push_back(std::move(request));
    }
    {
        // Leftovers of an earlier stream are dropped: its requests are gone, and this stream's
        // controls go with start().
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pHeld = nullptr;
        m_bGone = false;
        m_pending.clear();
    }
    m_camera->requestCompleted.connect(this, &CSystemCamera::OnRequestCompleted);
    const ControlList list = ControlListOf(controls);
    // m_bRunning is still false here, so after a failed start Stop() frees the buffers without
    // stopping a camera that never ran.
    if (const int ret = m_camera->start(&list); ret < 0) {
        error = std::strerror(-ret);
        Stop();
        return false;
    }
    {
        // Must be set before the first request is queued: OnRequestCompleted ignores completions
        // while it is false, and an ignored request would never be queued again.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bRunning = true;
    }
    for (const std::unique_ptr<Request>& request : m_requests)
        if (const int ret = m_camera->queueRequest(request.get()); ret < 0) {
            error = std::string("queueing a request: ") + std::strerror(-ret);
            Stop();
            return false;
        }
    return true;
}

// Values wait in m_pending until Requeue attaches them to a request. A newer value replaces a
// waiting one of the same name, so each name waits at most once.
void CSystemCamera::SetControls(const std::vector<SLcControlValue>& controls) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const SLcControlValue& v : controls) {
        auto same = std::find_if(m_pending.begin(), m_pending.end(),
                                 [&](const SLcControlValue& p) { return p.name == v.name; });
        if (same != m_pending.end())
            *same = v;
        else
            m_pending.push_back(v);
    }
}

// Call with m_mutex held, as it reads and empties m_pending. reuse() clears the request's
// controls, so the merge has to come after it; ReuseBuffers keeps the buffer attached.
void CSystemCamera::Requeue(Request* request) {
    request->reuse(Request::ReuseBuffers);
    if (!m_pending.empty()) {
        request->controls().merge(ControlListOf(m_pending));
        m_pending.clear();
    }
    m_camera->queueRequest(request);
}

// Requests cancelled by a stopping camera return before the lock is taken; Stop() disposes of
// them.
void CSystemCamera::OnRequestCompleted(Request* request) {
    // On libcamera's own thread.
    if (request->status() == Request::RequestCancelled)
        return;
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_bRunning)
        return;
    // Only the newest frame is kept. If frame 1 is still held when frame 2 completes, frame 1 goes
    // back to the camera and frame 2 is held, so a slow reader skips frames and does not fall
    // behind.
    if (m_pHeld)
        Requeue(m_pHeld);
    m_pHeld = request;
    m_done.notify_all();
}

// Only sets the flag and wakes a waiting reader. TakeNewestFrame then returns -1, and its caller
// does the closing.
void CSystemCamera::OnDisconnected() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_bGone = true;
    m_done.notify_all();
}

// Returns 1 when `take` was called, even for a frame marked as an error, 0 on a timeout, and -1
// when the camera is gone or not running.
int CSystemCamera::TakeNewestFrame(int timeoutMs,
                                   const std::function<void(const SLcFrame&)>& take) {
    Request* request = nullptr;
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                        [&] { return m_pHeld || m_bGone || !m_bRunning; });
        // Checked before m_pHeld, so a frame still held when the camera vanished is not delivered.
        if (m_bGone || !m_bRunning)
            return -1;
        if (!m_pHeld)
            return 0;
        // Taking the request out of m_pHeld keeps OnRequestCompleted from queueing it again while
        // `take` reads its buffer. The lock is let go meanwhile, so later frames can still
        // complete.
        request = std::exchange(m_pHeld, nullptr);
    }
    FrameBuffer* buffer = request->findBuffer(m_pStream);
    SLcFrame frame;
    if (!buffer || request->cookie() >= m_mapped.size()) {
        frame.error = true;
    } else {
        const SMappedBuffer& mapped = m_mapped[request->cookie()];
        const FrameMetadata& metadata = buffer->metadata();
        frame.error = metadata.status != FrameMetadata::FrameSuccess;
        // A compressed frame is as long as the camera says; a raw one fills
        // its planes.
        size_t used = 0;
        for (const FrameMetadata::Plane& plane : metadata.planes())
            used += plane.bytesused;
        if (mapped.pContiguous) {
            frame.data = mapped.pContiguous;
            // With one plane, a JPEG of 50000 bytes in a 600000 byte buffer gives 50000; the
            // minimum keeps the size inside the mapping. With several planes the full length
            // counts.
            frame.size = mapped.planes.size() == 1 ? std::min(used, mapped.nSize) : mapped.nSize;
        } else {
            // The planes are copied end to end into one block, as SLcFrame has a single data
            // pointer. The block belongs to this object and is overwritten by the next gathered
            // frame.
            m_gathered.clear();
            for (const auto& [data, length] : mapped.planes)
                m_gathered.insert(m_gathered.end(), data, data + length);
            frame.data = m_gathered.data();
            frame.size = m_gathered.size();
        }
    }
    take(frame);
    std::lock_guard<std::mutex> lock(m_mutex);
    // Looked up again because `take` ran without the lock; a stopped camera must not be given the
    // request back.
    if (m_bRunning)
        Requeue(request);
    return 1;
}

// Also clears up after a Start that failed halfway, and does no harm when nothing was started.
void CSystemCamera::Stop() {
    if (m_bRunning) {
        {
            // The lock ends before m_camera->stop(): a completion on libcamera's thread may be
            // waiting for m_mutex while stop() waits for that thread, and holding it would block
            // both.
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bRunning = false;
            m_pHeld = nullptr;
        }
        m_camera->stop();
    }
    m_camera->requestCompleted.disconnect(this);
    // Requests refer to the buffers, and the mappings lie over the allocator's memory, so they go
    // in this order before the allocator.
    m_requests.clear();
    UnmapBuffers();
    m_allocator.reset(); // frees its buffers
}
