// SPDX-License-Identifier: GPL-3.0-or-later
#include "MjpegStreamSource.h"

#include "FrameCodec.h"

#include <strings.h>

namespace {

// Header lines come with their line end, so cutting "\r\n" here also lets OnHeader recognise the
// blank line: it trims to nothing.
std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Rounds to the nearest tenth and leaves out a zero one: 2450 ms gives 25 tenths, "2.5 s", and
// 5000 ms gives 50, "5 s".
std::string Seconds(long ms) {
    const long tenths = (ms + 50) / 100;
    return std::to_string(tenths / 10) + (tenths % 10 ? "." + std::to_string(tenths % 10) : "") +
           " s";
}

} // namespace

CMjpegStreamSource::CMjpegStreamSource(CCameraUrl url, SNetworkCameraSettings settings,
                                       CDeviceStatus& status)
    : CNetworkCameraSource(std::move(url), std::move(settings), status) {}

// The reader works on this object's members, and destroying a std::thread that is still joinable
// ends the program, so it is joined first.
CMjpegStreamSource::~CMjpegStreamSource() {
    StopReader();
}

void CMjpegStreamSource::Close() {
    StopReader();
}

void CMjpegStreamSource::StopReader() {
    {
        std::lock_guard lock(m_mutex);
        m_bStop = true;
    }
    // Joined with the mutex released: OnProgress needs it to see m_bStop and Run needs it to
    // finish, so holding it here would deadlock.
    if (m_reader.joinable())
        m_reader.join();
}

// Keeps the line in m_shown, so that a grab during the back-off can repeat it when m_ended holds
// no error.
bool CMjpegStreamSource::Fail(const SCondition& condition) {
    m_shown = condition;
    return Report(condition.error, condition.why);
}

bool CMjpegStreamSource::Grab(SFrame& frame) {
    std::unique_lock lock(m_mutex);
    const Clock::time_point now = Clock::now();
    m_lastGrab = now;
    if (!m_bRunning) {
        // A reader that ended by itself is still joinable, and assigning a new thread over a
        // joinable one calls std::terminate.
        if (m_reader.joinable()) {
            lock.unlock();
            m_reader.join();
            lock.lock();
        }
        if (!m_backOff.Ready(now))
            return Fail(m_ended.error != DevError::None ? m_ended : m_shown);
        m_bRunning = true;
        m_bStop = false;
        m_nTaken = m_nSequence; // a picture of the last connection is old by now
        // Run compares this with m_nSequence at the end to tell whether the connection brought any
        // picture.
        m_nConnectedAt = m_nSequence;
        m_ended = {};
        m_partProblem = {};
        // The stall time counts from the connection's start; with the last connection's time left
        // here, OnProgress could give up the new one at once.
        m_lastPicture = now;
        m_reader = std::thread(&CMjpegStreamSource::Run, this);
    }
    // Returns at once when an untaken picture is already there. The wait releases the mutex, which
    // the reader needs to store a picture or to end.
    m_changed.wait_until(lock, now + std::chrono::milliseconds(m_deadlines.nAnswerMs),
                         [this] { return m_nSequence > m_nTaken || !m_bRunning; });
    // A picture is delivered even if the stream has ended since. Those in between are skipped:
    // with 4 taken and 7 received, this grab takes the seventh and m_nTaken becomes 7.
    if (m_nSequence > m_nTaken) {
        m_nTaken = m_nSequence;
        frame.jpeg.assign(m_latest.begin(), m_latest.end());
        Deliver(frame, m_nLatestWidth, m_nLatestHeight);
        return true;
    }
    if (!m_bRunning && m_ended.error != DevError::None)
        return Fail(m_ended);
    // The connection may still be up here: parts came, but the last one noted was no usable
    // picture, which says more than the plain timeout below.
    if (m_partProblem.error != DevError::None)
        return Fail(m_partProblem);
    if (!m_bRunning)
        return Fail({DevError::NetworkFailed, "ended the stream"});
    return Fail(
        {DevError::NetworkFailed, "sent no picture within " + Seconds(m_deadlines.nAnswerMs)});
}

void CMjpegStreamSource::Run() {
    SCondition ended;
    CCameraRequest request;
    if (!request.Prepare(m_url, m_settings, 0)) {
        ended = {DevError::NetworkFailed,
                 "cannot be asked: libcurl (libcurl.so.4) is not installed"};
    } else {
        m_strContentType.clear();
        m_parts.reset();
        m_refused = {};
        m_nDroppedSeen = 0;
        m_pRequest = &request;
        m_quit = Quit::No;
        CURL* h = request.Handle();
        curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnData);
        curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
        curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);
        // libcurl calls the progress function only with this set to 0; without it neither a stop,
        // nor idleness, nor a stall would end the transfer.
        curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
        const CURLcode code = curl_easy_perform(h);
        m_pRequest = nullptr;
        // The reader's own reasons go before libcurl's code, which after a callback stopped the
        // transfer tells only that it was stopped.
        if (m_quit == Quit::Stalled)
            ended = {DevError::NetworkFailed, "sent no picture for " + Seconds(StallMs())};
        else if (m_quit != Quit::No)
            ended = {};
        else if (m_refused.error != DevError::None)
            ended = m_refused;
        else {
            const CCameraRequest::SFailure failure = request.Judge(code, HasLogin());
            ended = {failure.error, failure.why};
        }
        m_parts.reset();
    }
    std::lock_guard lock(m_mutex);
    // A stream that ends before its first picture is asked again after the
    // back-off, not at the next grab.
    if (ended.error == DevError::None && m_quit == Quit::No && m_nSequence == m_nConnectedAt)
        ended = {DevError::BadAnswer, "ended the stream before its first picture"};
    // Cleared under the same lock that sets m_ended, so a grab that sees the reader gone also sees
    // why.
    m_bRunning = false;
    m_ended = ended;
    // A stream that ended without an error after at least one picture starts no back-off, so the
    // next grab may connect again at once.
    if (ended.error != DevError::None)
        m_backOff.Failed();
    m_changed.notify_all();
}

// Twice the answer deadline but at least 5 s: a deadline of 2000 ms gives 5000, one of 10000 gives
// 20000.
long CMjpegStreamSource::StallMs() const {
    return std::max(2 * m_deadlines.nAnswerMs, 5000L);
}

// libcurl hands over one whole header line per call, not null-terminated, hence the copy into a
// string. The blank line that ends the headers comes too, and there the answer is accepted or
// refused.
size_t CMjpegStreamSource::OnHeader(char* data, size_t size, size_t count, void* self) {
    auto* source = static_cast<CMjpegStreamSource*>(self);
    const size_t nBytes = size * count;
    const std::string line(data, nBytes);
    if (line.rfind("HTTP/", 0) == 0) { // a new answer: after a redirect or a challenge
        source->m_strContentType.clear();
        return nBytes;
    }
    if (strncasecmp(line.c_str(), "Content-Type:", 13) == 0) {
        source->m_strContentType = Trim(line.substr(13));
        return nBytes;
    }
    if (Trim(line).empty()) {
        const long nStatus = source->m_pRequest->ResponseCode();
        if (nStatus < 200 || nStatus >= 300)
            return nBytes; // a challenge, a redirect or an error: judged at the end
        const std::string& type = source->m_strContentType;
        const std::string boundary = CMultipartReader::BoundaryOf(type);
        if (boundary.empty()) {
            source->m_refused = {
                DevError::BadAnswer,
                type.empty() ? std::string("answered with no Content-Type, not an MJPEG stream")
                : strncasecmp(type.c_str(), "multipart/", 10) == 0
                    ? "answered " + CCameraRequest::Printable(type) + " without a boundary"
                    : "answered " + CCameraRequest::Printable(type) +
                          ", not an MJPEG stream (multipart/x-mixed-replace)"};
            // Taking fewer bytes than were given makes libcurl end the transfer; Run then reports
            // m_refused.
            return 0;
        }
        source->m_parts = std::make_unique<CMultipartReader>(
            boundary, kMaxPictureBytes,
            [source](const uint8_t* part, size_t n) { source->OnPart(part, n); });
    }
    return nBytes;
}

size_t CMjpegStreamSource::OnData(char* data, size_t size, size_t count, void* self) {
    auto* source = static_cast<CMjpegStreamSource*>(self);
    const size_t nBytes = size * count;
    // The body of an error answer is not read: its status says enough.
    if (!source->m_parts)
        return 0;
    // Feed calls OnPart for each complete part before it returns, and OnPart locks m_mutex, so the
    // mutex must not be held here.
    source->m_parts->Feed(reinterpret_cast<const uint8_t*>(data), nBytes);
    if (source->m_parts->Dropped() > source->m_nDroppedSeen) {
        source->m_nDroppedSeen = source->m_parts->Dropped();
        std::lock_guard lock(source->m_mutex);
        source->m_partProblem = {DevError::BadAnswer, "sent a part larger than " +
                                                          std::to_string(kMaxPictureBytes >> 20) +
                                                          " MB, or no boundary after it; skipped"};
    }
    return nBytes;
}

// libcurl calls this about once a second even when no data comes, so a silent camera is noticed
// too. A result other than 0 aborts the transfer.
int CMjpegStreamSource::OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    auto* source = static_cast<CMjpegStreamSource*>(self);
    const Clock::time_point now = Clock::now();
    std::lock_guard lock(source->m_mutex);
    if (source->m_bStop)
        source->m_quit = Quit::Stopped;
    else if (now - source->m_lastGrab > kIdle)
        source->m_quit = Quit::Idle;
    else if (now - source->m_lastPicture > std::chrono::milliseconds(source->StallMs()))
        source->m_quit = Quit::Stalled;
    return source->m_quit == Quit::No ? 0 : 1;
}

void CMjpegStreamSource::OnPart(const uint8_t* data, size_t size) {
    int32_t width = 0, height = 0;
    // Inspected before the lock is taken, so a grab is not held up by it.
    const CFrameCodec::JpegCheck check = CFrameCodec::InspectJpeg(data, size, width, height);
    std::lock_guard lock(m_mutex);
    switch (check) {
    case CFrameCodec::JpegCheck::Complete:
        // Copied, because the bytes lie in the multipart reader's buffer, which changes once the
        // sink returns.
        m_latest.assign(data, data + size);
        m_nLatestWidth = width;
        m_nLatestHeight = height;
        ++m_nSequence;
        // Only a complete picture moves this time, so a stream of nothing but broken parts ends as
        // stalled.
        m_lastPicture = Clock::now();
        m_partProblem = {};
        m_backOff.Succeeded();
        m_changed.notify_all();
        return;
    case CFrameCodec::JpegCheck::NotJpeg:
        // No grab is woken for a bad part: it waits on, as a good picture may still come before
        // its deadline.
        m_partProblem = {DevError::BadAnswer, "sent a part that is not a JPEG picture"};
        return;
    case CFrameCodec::JpegCheck::Truncated:
        m_partProblem = {DevError::BadAnswer,
                         "sent a truncated JPEG picture (" + std::to_string(size) + " bytes)"};
        return;
    case CFrameCodec::JpegCheck::Unreadable:
        m_partProblem = {DevError::BadAnswer, "sent a JPEG picture whose header cannot be read"};
        return;
    }
}
