// SPDX-License-Identifier: GPL-3.0-or-later
// A network camera's MJPEG stream (multipart/x-mixed-replace): one
// connection, read by a thread of its own while grabs come; each grab takes
// the newest complete picture that arrived since the one before (waiting
// for it up to the answer deadline). The connection is given up once no
// grab has come for kIdle, and made again by the next grab, after a
// back-off while failures go on. The reader never reports: it notes the
// condition and the grab, on the layer's thread, turns it into the line.
#pragma once

#include "BackOff.h"
#include "MultipartReader.h"
#include "NetworkCameraSource.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

class CMjpegStreamSource : public CNetworkCameraSource {
public:
    static constexpr std::chrono::seconds kIdle{15};

    CMjpegStreamSource(CCameraUrl url, SNetworkCameraSettings settings, CDeviceStatus& status);
    ~CMjpegStreamSource() override;

    // Connects at the first grab: a camera down now may be up by then.
    bool Open() override { return true; }
    void Close() override;
    bool Grab(SFrame& frame) override;

private:
    using Clock = std::chrono::steady_clock;
    struct SCondition {
        DevError error = DevError::None;
        std::string why;
    };

    void StopReader();
    void Run(); // the reader thread
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static size_t OnData(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t);
    void OnPart(const uint8_t* data, size_t size);
    bool Fail(const SCondition& condition);
    long StallMs() const; // no picture for this long: the connection is given up

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::thread m_reader;
    bool m_bRunning = false; // the reader is at work
    bool m_bStop = false;
    Clock::time_point m_lastGrab;
    Clock::time_point m_lastPicture; // or the connection's start
    std::vector<uint8_t> m_latest;
    int32_t m_nLatestWidth = 0, m_nLatestHeight = 0;
    uint64_t m_nSequence = 0;    // pictures received
    uint64_t m_nTaken = 0;       // the sequence number the last grab took
    uint64_t m_nConnectedAt = 0; // the sequence number when the connection began
    SCondition m_ended;          // why the last connection ended; None: stopped or idle
    SCondition m_partProblem;    // the last part that was no picture, since the last one that was
    CBackOff m_backOff;
    SCondition m_shown; // the last line the grabs gave

    // The reader thread's own, while it runs.
    std::string m_strContentType;
    std::unique_ptr<CMultipartReader> m_parts;
    CCameraRequest* m_pRequest = nullptr;
    SCondition m_refused; // the answer was refused while it came (no stream, headers)
    uint64_t m_nDroppedSeen = 0;
    enum class Quit { No, Stopped, Idle, Stalled };
    Quit m_quit = Quit::No; // why the reader stopped the transfer itself
};
