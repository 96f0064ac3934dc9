// SPDX-License-Identifier: GPL-3.0-or-later
#include "LiveView.h"

#include "FrameCodec.h"
#include "ImageWindow.h"

#include "netlume/WebSocket.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <limits>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {
using Clock = std::chrono::steady_clock;

// How long a viewer waits for the first frame, and Stop for the viewers.
constexpr int kFirstFrameWaitMs = 3000;
constexpr const char* kNoFrameText = "No live frame: the camera gave none.\n";
constexpr int kStopWaitMs = 6000;
// Grabbing goes on this long after a still.
constexpr int kStillKeepMs = 2000;
// The sender looks at its streams at least this often.
constexpr int kIdleCheckMs = 1000;
// Bytes (the kernel doubles it) a viewer's connection may hold unsent.
constexpr int kViewerSendBuffer = 128 * 1024;

// Delays are differences of this clock, which setting the system time does not disturb.
int64_t SteadyMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now().time_since_epoch())
        .count();
}

// Delay samples kept per stream for its report (about 18 minutes at 15/s).
constexpr size_t kMaxDelaySamples = 16384;

// Goes only into the X-Frame-Grabbed header, where a client can compare it with its own time of
// day.
int64_t WallMicros() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Writes the pieces in order before the deadline; false when the client
// went away or did not take them in time.
bool SendBefore(CWEBSocket& connection, std::vector<iovec> pieces, Clock::time_point deadline) {
    if (connection.IsSecure()) {
        std::string bytes;
        for (const iovec& piece : pieces)
            bytes.append(static_cast<const char*>(piece.iov_base), piece.iov_len);
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        return left.count() > 0 &&
               connection.SendWithin(bytes.data(), bytes.size(), static_cast<int>(left.count()));
    }
    const int fd = static_cast<int>(connection.GetSocket());
    size_t first = 0;
    while (first < pieces.size()) {
        msghdr msg{};
        msg.msg_iov = &pieces[first];
        msg.msg_iovlen = pieces.size() - first;
        const ssize_t n = sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0 ||
                (p.revents & (POLLERR | POLLHUP)))
                return false;
            continue;
        }
        size_t sent = static_cast<size_t>(n);
        while (first < pieces.size() && sent >= pieces[first].iov_len) {
            sent -= pieces[first].iov_len;
            ++first;
        }
        if (first < pieces.size()) {
            pieces[first].iov_base = static_cast<char*>(pieces[first].iov_base) + sent;
            pieces[first].iov_len -= sent;
        }
    }
    return true;
}

// Copies nothing: the buffer must outlive the send. The const_cast is needed because iovec has
// only a non-const pointer; sendmsg just reads through it.
iovec Piece(const void* p, size_t n) {
    return iovec{const_cast<void*>(p), n};
}

// strExtra must end each of its lines with a newline; the last newline here makes the blank line
// that closes the header.
std::string HeaderBlock(const std::string& strType, const std::string& strExtra = "") {
    return "HTTP/1.0 200 OK\nServer: Pictova\nCache-Control: no-cache, no-store\nPragma: "
           "no-cache\nContent-Type: " +
           strType + "\n" + strExtra + "\n";
}
} // namespace

struct CLiveView::SStream {
    int fd = -1;
    // Written here while its own thread waits for the stream's end.
    CWEBSocket* pConnection = nullptr;
    bool bSecure = false;
    short nWait = POLLOUT;    // what a write that could not go on waits for
    uint64_t nWireStart = 0;  // TLS bytes sent before the first frame
    int64_t nJoinedTicks = 0; // frames grabbed before do not count in the delays
    JpegPtr frame;            // being sent, or null
    size_t nSent = 0;         // of the frame's part
    Clock::time_point deadline;
    uint64_t nLast = 0;     // the last frame sent whole
    bool bFinished = false; // seen by the sender: failed, cut or gone
    bool bCut = false;      // failed or too slow, rather than gone or stopped
    bool bEnded = false;    // told to its thread (under the mutex)
    // What the client has taken of it: the bytes handed to the socket (over
    // TLS: the records) less what the socket still holds.
    Clock::time_point started;
    size_t nWritten = 0;
    // ... up to the end of the first frame (known once it is handed over)
    size_t nFirstEnd = std::numeric_limits<size_t>::max();
    size_t nTakenLast = 0;
    Clock::time_point lastTaken; // when the client last took any
};

CLiveView::CLiveView(ILiveCamera& camera, SLiveViewConfig config)
    : m_camera(camera), m_config(std::move(config)),
      m_nWakeFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    m_config.nRate = std::clamp(m_config.nRate, 1, 60);
    m_config.nMaxClients = std::max(1, m_config.nMaxClients);
    if (!m_config.pCounters)
        m_config.pCounters = std::make_shared<SLiveCounters>();
}

CLiveView::~CLiveView() {
    Stop();
    if (m_nWakeFd >= 0)
        close(m_nWakeFd);
}

void CLiveView::WakeSender() {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(m_nWakeFd, &one, sizeof one);
}

CLiveView::SSlot CLiveView::SlotOf(CWEBSocket& connection, const SHandlerRequest& request,
                                   bool bStream) {
    SSlot slot;
    slot.bStream = bStream;
    slot.bUser = !request.strUser.empty();
    // A space is in no address, so no user is counted as an address.
    if (slot.bUser)
        slot.strClient = "user " + request.strUser;
    else if (request.bTrustedProxy)
        // A proxy that names no client cannot be told from its clients.
        slot.strClient = request.strForwardedFor;
    else
        slot.strClient = connection.ClientIP();
    return slot;
}

CLiveView::EJoin CLiveView::Join(const SSlot& slot) {
    std::lock_guard lock(m_mutex);
    if (m_bStop)
        return EJoin::Stopped;
    const int nMax = m_config.nMaxClients;
    if (m_nViewers >= nMax)
        return EJoin::Full;
    if (!slot.bUser && m_config.bAccounts && m_nAnonymous >= nMax - nMax / 4)
        return EJoin::Full;
    const bool bCounted = slot.bStream && !slot.strClient.empty() && m_config.nPerAddress > 0;
    if (bCounted) {
        const auto it = m_perClient.find(slot.strClient);
        if (it != m_perClient.end() && it->second >= m_config.nPerAddress)
            return EJoin::PerClient;
        ++m_perClient[slot.strClient];
    }
    ++m_nViewers;
    ++m_config.pCounters->nViewers;
    if (!slot.bUser)
        ++m_nAnonymous;
    if (!m_capture.joinable())
        m_capture = std::thread(&CLiveView::CaptureLoop, this);
    m_changed.notify_all();
    return EJoin::Joined;
}

void CLiveView::Leave(const SSlot& slot) {
    std::lock_guard lock(m_mutex);
    --m_nViewers;
    --m_config.pCounters->nViewers;
    if (!slot.bUser)
        --m_nAnonymous;
    const auto it = m_perClient.find(slot.strClient);
    if (slot.bStream && it != m_perClient.end() && --it->second <= 0)
        m_perClient.erase(it);
    m_changed.notify_all();
}

int CLiveView::Viewers() const {
    std::lock_guard lock(m_mutex);
    return m_nViewers;
}

bool CLiveView::IsCapturing() const {
    std::lock_guard lock(m_mutex);
    return m_bCapturing;
}

bool CLiveView::MakeJpeg(SFrame& frame, std::vector<uint8_t>& out) {
    if (!frame.jpeg.empty() && !m_config.bCaption) {
        out.swap(frame.jpeg);
        ++m_nPassedThrough;
        return true;
    }
    if (frame.rgb.empty() && !CFrameCodec::DecodeJpeg(frame))
        return false;
    if (m_config.bCaption && m_config.captionText) {
        CImageWindow window;
        if (window.Lead().LoadPixels(frame.width, frame.height, frame.rgb.data()) == 0) {
            SCaptionStyle style = m_config.captionStyle;
            style.nImageWidth = frame.width;
            style.nImageHeight = frame.height;
            window.DrawCaption(style, m_config.captionText());
            int w = 0;
            int h = 0;
            window.Lead().CopyPixels(w, h, frame.rgb);
            frame.card = SFrame::SCard();
        }
    }
    out = CFrameCodec::EncodeJpeg(frame, m_config.nQuality);
    ++m_nEncoded;
    return !out.empty();
}

void CLiveView::CaptureLoop() {
    // One thread for the life of the view: a thread per stream or per still
    // would leave each its own malloc arena of frames behind.
    const auto interval = std::chrono::microseconds(1000000 / m_config.nRate);
    const auto wanted = [this] { return m_nViewers > 0 || Clock::now() < m_stillUntil; };
    auto next = Clock::now();
    SFrame frame;
    std::unique_lock lock(m_mutex);
    for (;;) {
        if (!m_bStop && !wanted()) {
            if (m_bCapturing) {
                NoteDelay(m_pLatest);
                ReportStream();
                // A later viewer gets a frame of its own time, not this one.
                m_pLatest.reset();
                m_bCapturing = false;
                m_changed.notify_all();
            }
            m_changed.wait(lock, [&] { return m_bStop || wanted(); });
            next = Clock::now();
        }
        if (m_bStop)
            break;
        m_bCapturing = true;
        lock.unlock();
        next += interval;
        if (m_camera.GrabLiveFrame(frame)) {
            const int64_t grabbed = WallMicros();
            auto jpeg = std::make_shared<SJpeg>();
            if (MakeJpeg(frame, jpeg->bytes)) {
                jpeg->nGrabbedMicros = grabbed;
                jpeg->nGrabbedTicks = SteadyMicros();
                jpeg->strPart = std::string("--") + kBoundary +
                                "\r\nContent-Type: image/jpeg\r\nContent-Length: " +
                                std::to_string(jpeg->bytes.size()) +
                                "\r\nX-Frame-Grabbed: " + std::to_string(grabbed) + "\r\n\r\n";
                jpeg->strPart.append(jpeg->bytes.begin(), jpeg->bytes.end()).append("\r\n");
                std::lock_guard publish(m_mutex);
                jpeg->nSequence = ++m_nSequence;
                NoteDelay(m_pLatest);
                m_pLatest = std::move(jpeg);
                m_changed.notify_all();
                if (!m_streams.empty())
                    WakeSender();
            }
        }
        // A grab slower than the rate is not made up for by a burst.
        const auto now = Clock::now();
        if (next < now)
            next = now;
        lock.lock();
        m_changed.wait_until(lock, next, [&] { return m_bStop || !wanted(); });
    }
    NoteDelay(m_pLatest);
    ReportStream();
    m_bCapturing = false;
    m_changed.notify_all();
}

// Called with the mutex held. A frame that no viewer has sent still has time 0 and gives no
// sample; once the list is full, later frames are not sampled.
void CLiveView::NoteDelay(const JpegPtr& frame) {
    if (!frame || m_delays.size() >= kMaxDelaySamples)
        return;
    const int64_t sent = frame->nLastSentTicks.load();
    if (sent > 0)
        m_delays.push_back(sent - frame->nGrabbedTicks);
}

void CLiveView::ReportStream() {
    // Runs with the mutex held, so the report function must not call back into a method here that
    // locks it.
    if (m_config.report && !m_delays.empty()) {
        std::sort(m_delays.begin(), m_delays.end());
        auto ms = [this](double q) {
            // With 150 samples, 0.5 picks index 75 and 0.99 index 148 of the sorted delays; the
            // minimum keeps the index inside the list.
            const size_t i =
                std::min(m_delays.size() - 1, static_cast<size_t>(q * m_delays.size()));
            char text[32];
            std::snprintf(text, sizeof text, "%.1f", m_delays[i] / 1000.0);
            return std::string(text);
        };
        m_config.report("Live view: " + std::to_string(m_delays.size()) +
                        " frames sent; grab to last viewer's send p50 " + ms(0.5) + " ms, p99 " +
                        ms(0.99) + " ms");
    }
    m_delays.clear();
}

// Returns the newest frame, not the next in sequence, so a slow viewer skips frames instead of
// falling behind. Null means timeout or stop; nAfter 0 accepts whatever frame is there.
CLiveView::JpegPtr CLiveView::WaitForFrame(uint64_t nAfter, int nTimeoutMs) {
    std::unique_lock lock(m_mutex);
    m_changed.wait_for(lock, std::chrono::milliseconds(nTimeoutMs),
                       [&] { return m_bStop || (m_pLatest && m_pLatest->nSequence > nAfter); });
    if (m_bStop || !m_pLatest || m_pLatest->nSequence <= nAfter)
        return nullptr;
    return m_pLatest;
}

void CLiveView::SendUnavailable(CWEBSocket& connection, const std::string& text) {
    const std::string answer = "HTTP/1.0 503 Service Unavailable\nServer: Pictova\n"
                               "Content-Type: text/plain\nRetry-After: 5\nContent-Length: " +
                               std::to_string(text.size()) + "\n\n" + text;
    SendBefore(connection, {Piece(answer.data(), answer.size())},
               Clock::now() + std::chrono::milliseconds(m_config.nSendDeadlineMs));
}

void CLiveView::SendRefusal(CWEBSocket& connection, EJoin eWhy) {
    if (eWhy == EJoin::PerClient)
        SendUnavailable(connection, "This address has " + std::to_string(m_config.nPerAddress) +
                                        " live streams open already (Live Per Address); close "
                                        "one or try again later.\n");
    else
        SendUnavailable(connection, "The live view has all the viewers it takes (Live Max "
                                    "Clients " +
                                        std::to_string(m_config.nMaxClients) +
                                        "); try again later.\n");
}

CLiveView::JpegPtr CLiveView::FirstFrame() {
    {
        // The newest frame of a running stream, else the first one grabbed.
        std::lock_guard lock(m_mutex);
        if (m_pLatest)
            return m_pLatest;
    }
    return WaitForFrame(0, kFirstFrameWaitMs);
}

void CLiveView::ServeStream(CWEBSocket& connection, const SHandlerRequest& request) {
    const SSlot slot = SlotOf(connection, request, true);
    if (const EJoin eJoin = Join(slot); eJoin != EJoin::Joined) {
        SendRefusal(connection, eJoin);
        return;
    }
    // No frame within a few seconds (no camera yet): say so, rather than
    // start a stream that sends nothing.
    if (!FirstFrame()) {
        Leave(slot);
        SendUnavailable(connection, kNoFrameText);
        return;
    }
    const int fd = static_cast<int>(connection.GetSocket());
    // A small send buffer keeps a viewer close to the newest frame and lets
    // one that stops reading meet its deadline soon, instead of filling
    // megabytes of kernel buffer first.
    setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kViewerSendBuffer, sizeof kViewerSendBuffer);
    const auto deadline = [this] {
        return Clock::now() + std::chrono::milliseconds(m_config.nSendDeadlineMs);
    };
    const std::string head =
        HeaderBlock(std::string("multipart/x-mixed-replace;boundary=") + kBoundary);
    bool bOpen = SendBefore(connection, {Piece(head.data(), head.size())}, deadline());
    if (bOpen && request.strMethod != "HEAD") {
        // From here the sender thread writes the frames; this thread waits
        // for the stream's end.
        auto stream = std::make_shared<SStream>();
        stream->fd = fd;
        stream->pConnection = &connection;
        stream->bSecure = connection.IsSecure();
        stream->nWireStart = connection.SecureBytesSent();
        stream->nJoinedTicks = SteadyMicros();
        stream->started = stream->lastTaken = Clock::now();
        std::unique_lock lock(m_mutex);
        if (!m_bStop) {
            m_streams.push_back(stream);
            if (!m_bSending) {
                // The last sender thread has left (or never ran): start one.
                if (m_sender.joinable())
                    m_sender.join();
                m_bSending = true;
                m_sender = std::thread(&CLiveView::SendLoop, this);
            }
            WakeSender();
            m_streamEnded.wait(lock, [&] { return stream->bEnded; });
        }
        bOpen = !stream->bCut;
    }
    if (!bOpen) {
        // Cut (or gone): what is still queued for it is dropped at once, not
        // kept in kernel memory for a client that does not read.
        const linger abort{1, 0};
        setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
    }
    Leave(slot);
}

void CLiveView::ServeStill(CWEBSocket& connection, const SHandlerRequest& request) {
    const SSlot slot = SlotOf(connection, request, false);
    if (const EJoin eJoin = Join(slot); eJoin != EJoin::Joined) {
        SendRefusal(connection, eJoin);
        return;
    }
    JpegPtr frame;
    {
        // The capture thread grabs a little longer, so the stills that
        // follow are answered from its newest frame.
        std::lock_guard lock(m_mutex);
        m_stillUntil = Clock::now() + std::chrono::milliseconds(kStillKeepMs);
        frame = m_pLatest;
        m_changed.notify_all();
    }
    if (!frame)
        frame = WaitForFrame(0, kFirstFrameWaitMs);
    if (!frame) {
        Leave(slot);
        SendUnavailable(connection, kNoFrameText);
        return;
    }
    const auto deadline = Clock::now() + std::chrono::milliseconds(m_config.nSendDeadlineMs);
    const std::string head =
        HeaderBlock("image/jpeg", "Content-Length: " + std::to_string(frame->bytes.size()) + "\n");
    std::vector<iovec> pieces{Piece(head.data(), head.size())};
    if (request.strMethod != "HEAD")
        pieces.push_back(Piece(frame->bytes.data(), frame->bytes.size()));
    if (SendBefore(connection, pieces, deadline) && request.strMethod != "HEAD")
        ++m_config.pCounters->nFramesSent;
    Leave(slot);
}

void CLiveView::NoteSent(const SJpeg& frame) {
    const int64_t now = SteadyMicros();
    int64_t last = frame.nLastSentTicks.load();
    while (last < now && !frame.nLastSentTicks.compare_exchange_weak(last, now)) {
    }
}

bool CLiveView::SendSome(SStream& stream) {
    // Over TLS each write takes one record at most. One the socket cannot
    // take whole stays with the session, which sends it first when the same
    // bytes are written again: the frame changes only once it is whole.
    const std::string& part = stream.frame->strPart;
    bool bOpen = true;
    while (stream.nSent < part.size()) {
        const ssize_t n =
            stream.pConnection->SendNow(part.data() + stream.nSent, part.size() - stream.nSent);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            bOpen = errno == EAGAIN || errno == EWOULDBLOCK;
            stream.nWait = stream.bSecure ? stream.pConnection->WaitEvents() : POLLOUT;
            break;
        }
        stream.nSent += static_cast<size_t>(n);
        if (!stream.bSecure)
            stream.nWritten += static_cast<size_t>(n);
    }
    if (stream.bSecure)
        stream.nWritten = stream.pConnection->SecureBytesSent() - stream.nWireStart;
    if (stream.nSent == part.size())
        FrameSent(stream);
    return bOpen;
}

void CLiveView::FrameSent(SStream& stream) {
    const SJpeg& frame = *stream.frame;
    ++m_config.pCounters->nFramesSent;
    if (frame.nGrabbedTicks >= stream.nJoinedTicks)
        NoteSent(frame);
    if (stream.nFirstEnd == std::numeric_limits<size_t>::max())
        stream.nFirstEnd = stream.nWritten;
    stream.nLast = frame.nSequence;
    stream.frame.reset();
}

bool CLiveView::Stalled(SStream& stream, Clock::time_point now) const {
    int nQueued = 0;
    ioctl(stream.fd, SIOCOUTQ, &nQueued);
    const size_t nTaken =
        stream.nWritten - std::min(stream.nWritten, static_cast<size_t>(std::max(0, nQueued)));
    if (nQueued <= 0 || nTaken != stream.nTakenLast) {
        stream.nTakenLast = nTaken;
        stream.lastTaken = now;
    }
    if (nTaken < stream.nFirstEnd &&
        now >= stream.started + std::chrono::milliseconds(m_config.nFirstFrameMs))
        return true; // it never read
    return nQueued > 0 && now >= stream.lastTaken + std::chrono::milliseconds(m_config.nStallMs);
}

void CLiveView::SendLoop() {
    std::vector<std::shared_ptr<SStream>> streams;
    std::vector<pollfd> polls;
    for (;;) {
        JpegPtr latest;
        {
            std::lock_guard lock(m_mutex);
            // Streams that ended in the last round go back to their threads.
            for (const auto& s : streams)
                s->bEnded = s->bEnded || s->bFinished;
            if (m_bStop)
                for (const auto& s : m_streams)
                    s->bEnded = true;
            if (std::erase_if(m_streams, [](const auto& s) { return s->bEnded; }) > 0)
                m_streamEnded.notify_all();
            if (m_streams.empty()) {
                m_bSending = false;
                m_changed.notify_all();
                return;
            }
            streams = m_streams;
            latest = m_pLatest;
        }
        const auto now = Clock::now();
        auto wake = now + std::chrono::milliseconds(kIdleCheckMs);
        polls.assign(1, pollfd{m_nWakeFd, POLLIN, 0});
        for (const auto& s : streams) {
            // A stream that sent its frame whole takes the newest one.
            if (!s->frame && latest && latest->nSequence > s->nLast) {
                s->frame = latest;
                s->nSent = 0;
                s->deadline = now + std::chrono::milliseconds(m_config.nSendDeadlineMs);
            }
            // Cut when it fails or does not read.
            if (s->frame && (!SendSome(*s) || (s->frame && now >= s->deadline)))
                s->bFinished = s->bCut = true;
            if (!s->bFinished && Stalled(*s, now))
                s->bFinished = s->bCut = true;
            if (s->bFinished || (!s->frame && latest && latest->nSequence > s->nLast))
                wake = now; // another round at once
            else if (s->frame)
                wake = std::min(wake, s->deadline);
            // Looked at again when it would count as stalled.
            if (!s->bFinished) {
                wake = std::min(wake, s->lastTaken + std::chrono::milliseconds(m_config.nStallMs));
                if (s->nTakenLast < s->nFirstEnd)
                    wake = std::min(wake,
                                    s->started + std::chrono::milliseconds(m_config.nFirstFrameMs));
            }
            const short events = static_cast<short>(POLLRDHUP | (s->frame ? s->nWait : 0));
            polls.push_back(pollfd{s->bFinished ? -1 : s->fd, events, 0});
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(wake - Clock::now());
        const int timeout = wake <= now ? 0 : std::max(0, static_cast<int>(left.count()) + 1);
        if (poll(polls.data(), polls.size(), timeout) > 0) {
            uint64_t count;
            if (polls[0].revents & POLLIN) [[maybe_unused]]
                const ssize_t n = read(m_nWakeFd, &count, sizeof count);
            for (size_t i = 0; i < streams.size(); ++i)
                if (polls[i + 1].revents & (POLLRDHUP | POLLHUP | POLLERR))
                    streams[i]->bFinished = true; // the viewer went away
        }
    }
}

void CLiveView::Stop() {
    std::unique_lock lock(m_mutex);
    m_bStop = true;
    m_changed.notify_all();
    WakeSender();
    m_changed.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                       [this] { return m_nViewers == 0 && !m_bCapturing && !m_bSending; });
    std::thread capture = std::move(m_capture);
    std::thread sender = std::move(m_sender);
    lock.unlock();
    if (capture.joinable())
        capture.join();
    if (sender.joinable())
        sender.join();
}
