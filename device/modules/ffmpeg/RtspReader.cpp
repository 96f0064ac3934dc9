// SPDX-License-Identifier: GPL-3.0-or-later
#include "RtspReader.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdio>

namespace {

// Keeps a camera connection on a thread of its own and turns the newest packets into pictures on
// the caller's thread. Run connects, Stream fills m_run, and Grab waits on m_changed until a run
// or a failure is there, then decodes a copy. State, run and failure are shared under m_mutex; the
// abort flag, deadline and time of the last request are atomics, because libavformat's callback
// reads without the lock. Open and Grab refresh that time and start the thread if needed. A caller
// that needs both mutexes takes m_grabMutex first.
constexpr size_t kMaxRunPackets = 4096;
// 64 MiB. Past either bound the run is emptied, and grabs get no picture until the next key frame.
constexpr size_t kMaxRunBytes = size_t{64} << 20;
// UDP: room for a key frame's burst of datagrams.
constexpr int64_t kUdpBufferBytes = int64_t{2} << 20;

// A plain nanosecond count fits a lock-free style of sharing through std::atomic<int64_t>, which a
// time_point does not offer as simply.
int64_t Ticks(std::chrono::steady_clock::time_point at) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(at.time_since_epoch()).count();
}

// 10000 ms gives "10 s", 2500 ms gives "2.5 s".
std::string Seconds(std::chrono::milliseconds span) {
    char text[32];
    if (span.count() % 1000 == 0)
        std::snprintf(text, sizeof text, "%lld s", static_cast<long long>(span.count() / 1000));
    else
        std::snprintf(text, sizeof text, "%.1f s", static_cast<double>(span.count()) / 1000);
    return text;
}

// libav logs to standard error; every failure here is one status line instead.
void QuietLibav() {
    // The log level is global to the process, so one call serves all readers.
    static std::once_flag once;
    std::call_once(once, [] {
        av_log_set_level(AV_LOG_QUIET);
        avformat_network_init();
    });
}

// Only the header is parsed, no pixels are decoded, which keeps passing a JPEG through cheap.
bool JpegSize(const std::vector<uint8_t>& jpeg, int32_t& width, int32_t& height) {
    tjhandle tj = tjInitDecompress();
    int w = 0, h = 0, subsampling = 0, colorspace = 0;
    const bool ok = tj && tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &subsampling,
                                              &colorspace) == 0;
    if (tj)
        tjDestroy(tj);
    width = w;
    height = h;
    return ok && w > 0 && h > 0;
}

} // namespace

// Twice the interval plus 5 s, held between 30 s and 10 minutes: 60 s gives 125 s, 5 s gives 15 s
// and so 30 s, 600 s gives 1205 s and so 10 minutes. Zero or less keeps the default. The int64_t
// keeps the doubling from overflowing an int.
SRtspTimeouts SRtspTimeouts::ForInterval(int intervalSeconds) {
    SRtspTimeouts timeouts;
    if (intervalSeconds > 0)
        timeouts.idle = std::clamp<ms>(std::chrono::seconds(2 * int64_t{intervalSeconds} + 5),
                                       std::chrono::seconds(30), std::chrono::minutes(10));
    return timeouts;
}

CRtspReader::CRtspReader(CRtspAddress address, SRtspTimeouts timeouts)
    : m_address(std::move(address)), m_timeouts(timeouts), m_run(kMaxRunPackets, kMaxRunBytes) {
    QuietLibav();
}

// The thread uses this object's members and must be joined before they are destroyed; destroying a
// joinable std::thread would also end the program.
CRtspReader::~CRtspReader() {
    Close();
}

SRtspFailure CRtspReader::Failure(DevError error, const std::string& what) const {
    return {error, "Camera: " + what};
}

// libavformat calls this from inside its blocking calls, and a result of 1 makes them give up. It
// runs on the demux thread and takes no lock. The deadline is a fixed point in time, so it has to
// be armed anew before each blocking step.
int CRtspReader::Interrupted(void* opaque) {
    const auto* reader = static_cast<const CRtspReader*>(opaque);
    return reader->m_bAbort || Ticks(Clock::now()) > reader->m_nDeadline ? 1 : 0;
}

void CRtspReader::ArmDeadline(std::chrono::milliseconds after) {
    m_nDeadline = Ticks(Clock::now() + after);
}

// True while the last Open or Grab is less than the idle time ago.
bool CRtspReader::Wanted() const {
    return Ticks(Clock::now()) - m_nLastWanted <
           std::chrono::duration_cast<std::chrono::nanoseconds>(m_timeouts.idle).count();
}

bool CRtspReader::DeliversJpeg() const {
    std::lock_guard lock(m_mutex);
    return m_bJpeg;
}

std::pair<int32_t, int32_t> CRtspReader::Size() const {
    std::lock_guard lock(m_mutex);
    return m_size;
}

bool CRtspReader::IsConnected() const {
    std::lock_guard lock(m_mutex);
    return m_state == EState::Streaming;
}

// The caller holds m_mutex. The time is stamped before the notify because the idle thread wakes
// only if Wanted() is true by then.
void CRtspReader::StartLocked() {
    m_nLastWanted = Ticks(Clock::now());
    if (m_thread.joinable()) {
        m_changed.notify_all(); // an idle thread connects again
        return;
    }
    // Close leaves both flags set; without this reset a thread started after it would end at once.
    m_bStop = false;
    m_bAbort = false;
    m_state = EState::Connecting;
    m_thread = std::thread(&CRtspReader::Run, this);
}

bool CRtspReader::Open(SRtspFailure& failure) {
    std::unique_lock lock(m_mutex);
    StartLocked();
    // During the pause between attempts the last reason is returned without waiting.
    if (m_state == EState::Waiting) {
        failure = m_failure;
        return false;
    }
    // The count shows that an attempt failed during the wait even if the thread has already moved
    // on to the next state.
    const uint64_t failures = m_nFailures;
    m_changed.wait_for(lock, m_timeouts.open,
                       [&] { return m_state == EState::Streaming || m_nFailures != failures; });
    if (m_state == EState::Streaming)
        return true;
    // When the time simply ran out, the failure stays empty: DevError::None and no line.
    failure = m_nFailures != failures ? m_failure : SRtspFailure{};
    return false;
}

void CRtspReader::Close() {
    {
        // Set under the lock, so Run cannot test m_bStop, miss the change and then sleep through
        // the notify. m_bAbort breaks off a blocking libav call.
        std::lock_guard lock(m_mutex);
        m_bStop = true;
        m_bAbort = true;
    }
    m_changed.notify_all();
    // Joined without holding m_mutex, which Run needs to finish.
    if (m_thread.joinable())
        m_thread.join();
    // Waits for a grab in progress, since that one may be using the decoder outside m_mutex.
    std::lock_guard grab(m_grabMutex);
    std::lock_guard lock(m_mutex);
    m_state = EState::Idle;
    m_run.Clear();
    m_parameters.reset();
    m_decoder.Close();
    // Stream counts connections from 1, so 0 matches none and the next grab opens the decoder
    // anew.
    m_nDecoderConnection = 0;
}

// Runs on the demux thread without m_mutex, as it can block for seconds. The caller owns the
// returned context and closes it. Null comes with a failure, or with an empty one when Close broke
// it off.
AVFormatContext* CRtspReader::Connect(int& videoStream, SRtspFailure& failure) {
    AVFormatContext* context = avformat_alloc_context();
    if (!context) {
        failure = Failure(DevError::NoCamera, "out of memory opening " + m_address.Shown());
        return nullptr;
    }
    // The context is allocated by hand because the callback must be in place before
    // avformat_open_input starts to block.
    context->interrupt_callback = {&CRtspReader::Interrupted, this};
    const bool udp = m_address.GetTransport() == CRtspAddress::Transport::Udp;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "rtsp_transport", udp ? "udp" : "tcp", 0);
    av_dict_set(&options, "allowed_media_types", "video", 0);
    // The option counts in microseconds: 10000 ms is 10000000. It limits single socket waits,
    // while the deadline armed below limits the whole opening.
    const int64_t answerUs =
        std::chrono::duration_cast<std::chrono::microseconds>(m_timeouts.answer).count();
#if LIBAVFORMAT_VERSION_MAJOR >= 59
    av_dict_set_int(&options, "timeout", answerUs, 0);
#else
    av_dict_set_int(&options, "stimeout", answerUs, 0); // "timeout" meant listening then
#endif
    if (udp)
        av_dict_set_int(&options, "buffer_size", kUdpBufferBytes, 0);
    ArmDeadline(m_timeouts.answer);
    const std::string url = m_address.OpenUrl();
    const int error = avformat_open_input(&context, url.c_str(), nullptr, &options);
    // avformat_open_input leaves the options it did not use in the dictionary, so it is freed on
    // success and failure alike.
    av_dict_free(&options);
    if (error < 0) { // the context is freed
        const std::string& shown = m_address.Shown();
        // Cut short by the deadline, the RTSP layer may report a mere bad reply.
        const bool late = Ticks(Clock::now()) > m_nDeadline;
        // Abort comes first because Close ends the call through the same callback as a timeout,
        // and a deliberate close is no failure to report. Lateness comes before the specific
        // codes, which may only be its side effect.
        if (m_bAbort)
            failure = {};
        else if (late || error == AVERROR_EXIT || error == AVERROR(ETIMEDOUT))
            failure = Failure(DevError::NoCamera,
                              shown + " did not answer within " + Seconds(m_timeouts.answer));
        else if (error == AVERROR_HTTP_UNAUTHORIZED)
            failure =
                Failure(DevError::NoCamera, shown + (m_address.HasCredentials()
                                                         ? " refused the user name and password"
                                                         : " asks for a user name and password"));
        else if (error == AVERROR_HTTP_FORBIDDEN)
            failure = Failure(DevError::NoCamera, shown + " refused access (403 Forbidden)");
        else if (error == AVERROR_HTTP_NOT_FOUND || error == AVERROR_STREAM_NOT_FOUND)
            failure = Failure(DevError::NoCamera, shown + " has no such stream (404 Not Found)");
        else if (error == AVERROR_INVALIDDATA) // an HTTP server, say, or a mangled reply
            failure = Failure(DevError::NoCamera, shown + " does not answer as an RTSP camera");
        else if (AVUNERROR(error) > 0 && AVUNERROR(error) < 4096) // the system's own errno
            failure = Failure(DevError::NoCamera,
                              "cannot connect to " + shown + " (" + AvErrorText(error) + ")");
        else
            failure = Failure(DevError::NoCamera,
                              "cannot open " + shown + " (" + AvErrorText(error) + ")");
        return nullptr;
    }
    videoStream = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    if (videoStream < 0) {
        failure = Failure(DevError::UnsupportedFormat, m_address.Shown() + " sends no video");
        avformat_close_input(&context);
        return nullptr;
    }
    // Packets of the other streams are dropped inside libavformat where it can; Stream still
    // checks the index.
    for (unsigned i = 0; i < context->nb_streams; ++i)
        if (static_cast<int>(i) != videoStream)
            context->streams[i]->discard = AVDISCARD_ALL;
    return context;
}

// Reads until Close, idleness or an error. The first two leave the failure empty, which Run takes
// as no failed attempt.
void CRtspReader::Stream(AVFormatContext* context, int videoStream, SRtspFailure& failure,
                         bool& gotPackets) {
    const AVCodecParameters* parameters = context->streams[videoStream]->codecpar;
    const bool jpeg = parameters->codec_id == AV_CODEC_ID_MJPEG;
    {
        // Changed together under one lock, so a grab cannot pair the new connection with the old
        // parameters or packets. The parameters are copied because the context is closed on this
        // thread while a grab may still need them. The new connection number makes the next grab
        // reopen the decoder.
        std::lock_guard lock(m_mutex);
        m_parameters.reset(avcodec_parameters_alloc());
        if (m_parameters)
            avcodec_parameters_copy(m_parameters.get(), parameters);
        m_bJpeg = jpeg;
        ++m_nConnection;
        m_run.Clear();
        m_state = EState::Streaming;
    }
    m_changed.notify_all();
    PacketPtr packet(av_packet_alloc());
    while (packet && Wanted()) {
        // Armed before each read, so the stall time counts from the latest packet and not from the
        // start of the stream.
        ArmDeadline(m_timeouts.stall);
        const int error = av_read_frame(context, packet.get());
        if (m_bAbort)
            return;
        if (error == AVERROR(EAGAIN))
            continue;
        if (error < 0) {
            const std::string& shown = m_address.Shown();
            if (error == AVERROR_EOF)
                failure = Failure(DevError::CameraGone,
                                  "the stream from " + shown + " ended; connecting again");
            else if (error == AVERROR_EXIT || error == AVERROR(ETIMEDOUT))
                failure = Failure(DevError::CameraGone, shown + " sent nothing for " +
                                                            Seconds(m_timeouts.stall) +
                                                            "; connecting again");
            else
                failure =
                    Failure(DevError::CameraGone,
                            "lost " + shown + " (" + AvErrorText(error) + "); connecting again");
            return;
        }
        if (packet->stream_index != videoStream) {
            av_packet_unref(packet.get());
            continue;
        }
        // Every MJPEG frame is a picture of its own.
        const bool key = jpeg || (packet->flags & AV_PKT_FLAG_KEY) != 0;
        PacketPtr taken(av_packet_alloc());
        if (!taken) {
            av_packet_unref(packet.get());
            continue;
        }
        // Moves the reference without copying the payload and leaves the packet blank for the next
        // read.
        av_packet_move_ref(taken.get(), packet.get());
        {
            // Held only for the push: during the read above, grabs and getters stay free to run.
            std::lock_guard lock(m_mutex);
            m_run.Push(std::move(taken), key);
        }
        gotPackets = true;
        m_changed.notify_all();
    }
}

// Holds m_mutex except while connecting, streaming and closing the context. Each round ends idle,
// in a back-off pause or with the thread's end.
void CRtspReader::Run() {
    std::unique_lock lock(m_mutex);
    std::chrono::milliseconds retry = m_timeouts.firstRetry;
    while (!m_bStop) {
        if (!Wanted()) {
            // No grabs lately: the connection is given up until the next one.
            m_state = EState::Idle;
            m_changed.notify_all();
            // Sleeps without a time limit until StartLocked stamps a new request or Close asks to
            // stop.
            m_changed.wait(lock, [&] { return m_bStop || Wanted(); });
            retry = m_timeouts.firstRetry;
            continue;
        }
        m_state = EState::Connecting;
        m_changed.notify_all();
        lock.unlock();
        SRtspFailure failure;
        bool gotPackets = false;
        int videoStream = -1;
        if (AVFormatContext* context = Connect(videoStream, failure)) {
            Stream(context, videoStream, failure, gotPackets);
            // Closing says goodbye to the server, briefly.
            ArmDeadline(std::chrono::milliseconds(500));
            // The stall deadline may have passed by now; without the new one the callback would
            // cut the goodbye off at once.
            avformat_close_input(&context);
        }
        lock.lock();
        // A picture of the lost connection must not be handed out as the current one.
        m_run.Clear();
        if (m_bStop)
            break;
        if (failure.error == DevError::None)
            continue; // given up while idle
        // The reason is stored before the count and the notify, so a waiting Open or Grab that
        // sees the count change finds it.
        m_failure = failure;
        ++m_nFailures;
        // A connection that delivered packets counts as working, so its loss is followed by the
        // short pause again.
        if (gotPackets)
            retry = m_timeouts.firstRetry;
        m_state = EState::Waiting;
        m_changed.notify_all();
        // Only Close cuts the pause short; grabs that come meanwhile fail at once with the stored
        // reason.
        m_changed.wait_for(lock, retry, [&] { return m_bStop; });
        // With the defaults the pauses are 1, 2, 4, 8, 16 and then 30 s.
        retry = std::min(retry * 2, m_timeouts.maxRetry);
    }
    m_state = EState::Idle;
    m_changed.notify_all();
}

// One grab at a time, since decoder and decoding position are shared between grabs. m_mutex is
// released while waiting, so the demux thread can deliver.
bool CRtspReader::Grab(SFrame& frame, SRtspFailure& failure) {
    std::lock_guard grab(m_grabMutex);
    std::unique_lock lock(m_mutex);
    StartLocked();
    if (m_state == EState::Waiting) { // between attempts: the last one's reason
        failure = m_failure;
        return false;
    }
    const uint64_t failures = m_nFailures;
    // With the defaults 10 s on a running stream and 20 s when the connection has yet to be made.
    const auto wait =
        m_timeouts.picture +
        (m_state == EState::Streaming ? std::chrono::milliseconds(0) : m_timeouts.answer);
    const bool ready = m_changed.wait_for(lock, wait, [&] {
        return (m_state == EState::Streaming && !m_run.Empty()) || m_nFailures != failures;
    });
    // Tested before `ready`, because the wait also ends as ready when an attempt failed, and then
    // the run may be empty.
    if (m_nFailures != failures) {
        failure = m_failure;
        return false;
    }
    if (!ready) {
        failure = Failure(DevError::GrabFailed,
                          m_address.Shown() + " sent no picture within " + Seconds(wait));
        return false;
    }
    return TakePicture(lock, frame, failure);
}

// Entered with m_mutex held and a run that is not empty. Some failures return with the lock
// released, so the caller must not rely on it afterwards.
bool CRtspReader::TakePicture(std::unique_lock<std::mutex>& lock, SFrame& frame,
                              SRtspFailure& failure) {
    const std::string& shown = m_address.Shown();
    if (m_bJpeg) {
        const AVPacket& newest = m_run.Newest();
        // Copied before unlocking: the next MJPEG frame starts a new run and frees this packet.
        frame.jpeg.assign(newest.data, newest.data + newest.size);
        lock.unlock();
        frame.rgb.clear();
        frame.card = SFrame::SCard();
        if (!JpegSize(frame.jpeg, frame.width, frame.height)) {
            failure = Failure(DevError::GrabFailed, shown + " sent a damaged JPEG frame");
            return false;
        }
        lock.lock();
        m_size = {frame.width, frame.height};
        return true;
    }
    // Packets of a new connection need a decoder with its parameters. IsOpen() is asked too
    // because the connection is noted before the opening is known to work.
    if (m_nDecoderConnection != m_nConnection || !m_decoder.IsOpen()) {
        std::string reason;
        m_nDecoderConnection = m_nConnection;
        if (!m_parameters || !m_decoder.Open(*m_parameters, reason)) {
            failure = Failure(DevError::UnsupportedFormat,
                              shown + " sends a stream that cannot be decoded (" + reason + ")");
            m_decoder.Close();
            return false;
        }
    }
    // Serial and packets are taken under the same lock, so they belong to the same run.
    const uint64_t serial = m_run.Serial();
    const std::vector<PacketPtr> packets = m_run.CopyFrom(m_decoder.NextPacket(serial));
    // Decoding can be slow, so the demux thread goes on meanwhile. The copied references keep the
    // data alive even if the run is cleared.
    lock.unlock();
    if (!m_decoder.Decode(serial, packets) || !m_decoder.ToRgb(frame)) {
        failure =
            Failure(DevError::GrabFailed, "a picture from " + shown + " could not be decoded");
        return false;
    }
    lock.lock();
    m_size = m_decoder.Size();
    return true;
}
