// SPDX-License-Identifier: GPL-3.0-or-later
// Reads an RTSP camera. A demux thread holds the connection while grabs
// come and keeps reading, so the server keeps the session and the newest
// picture is current; it keeps only the packets since the last key frame.
// Grabs decode those (the ones new since the last grab); MJPEG frames pass
// through as the camera's JPEG. A lost connection is tried again with
// back-off, and one left without grabs for a while is given up.
#pragma once

#include "CaptureSource.h"
#include "Device.h"
#include "LibavHandles.h"
#include "PacketRun.h"
#include "RtspAddress.h"
#include "VideoDecoder.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

struct SRtspTimeouts {
    using ms = std::chrono::milliseconds;
    ms answer{10000};  // connecting until the stream's description has come
    ms open{2000};     // Open waits this long for that, the grabs the rest
    ms stall{10000};   // no packet for this long: the connection is dead
    ms picture{10000}; // a grab waits this long for a decodable picture
    ms idle{60000};    // no grab for this long: the connection is given up
    ms firstRetry{1000};
    ms maxRetry{30000};

    // For a cycle with that interval (0: unknown, or continuous): the
    // connection outlives the wait between two grabs, up to 10 minutes;
    // beyond, reconnecting costs less than streaming in between.
    static SRtspTimeouts ForInterval(int intervalSeconds);
};

// Why a call failed, as one status line; the URL shown has no credentials.
struct SRtspFailure {
    DevError error = DevError::None;
    std::string line;
};

class CRtspReader {
public:
    explicit CRtspReader(CRtspAddress address, SRtspTimeouts timeouts = {});
    ~CRtspReader();
    CRtspReader(const CRtspReader&) = delete;
    CRtspReader& operator=(const CRtspReader&) = delete;

    // Connects (in the background from then on) and waits, up to the open
    // time, until the stream's description has come. False when it failed
    // (the reason in `failure`) or has not answered yet (no reason): either
    // way the reader goes on trying while grabs come.
    bool Open(SRtspFailure& failure);
    // Ends the connection and the demux thread.
    void Close();
    // The newest picture: pixels, or the JPEG of an MJPEG stream.
    bool Grab(SFrame& frame, SRtspFailure& failure);

    // Known once connected.
    bool DeliversJpeg() const;
    // The stream's size: known once a picture was taken (0x0 before).
    std::pair<int32_t, int32_t> Size() const;
    const CRtspAddress& Address() const { return m_address; }
    // True while a connection is up (for tests of the idle close).
    bool IsConnected() const;

private:
    enum class EState { Idle, Connecting, Streaming, Waiting };
    using Clock = std::chrono::steady_clock;

    void StartLocked();
    void Run();
    AVFormatContext* Connect(int& videoStream, SRtspFailure& failure);
    void Stream(AVFormatContext* context, int videoStream, SRtspFailure& failure, bool& gotPackets);
    bool Wanted() const;
    void ArmDeadline(std::chrono::milliseconds after);
    static int Interrupted(void* reader);
    SRtspFailure Failure(DevError error, const std::string& what) const;
    bool TakePicture(std::unique_lock<std::mutex>& lock, SFrame& frame, SRtspFailure& failure);

    const CRtspAddress m_address;
    const SRtspTimeouts m_timeouts;

    std::thread m_thread;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    // Guarded by m_mutex:
    EState m_state = EState::Idle;
    bool m_bStop = false;
    SRtspFailure m_failure;   // the last attempt's
    uint64_t m_nFailures = 0; // attempts that failed so far
    uint64_t m_nConnection = 0;
    CodecParametersPtr m_parameters;
    bool m_bJpeg = false;
    CPacketRun m_run;
    std::pair<int32_t, int32_t> m_size{0, 0};

    // Read by the interrupt callback, from inside libavformat.
    std::atomic<bool> m_bAbort{false};
    std::atomic<int64_t> m_nDeadline{0};
    std::atomic<int64_t> m_nLastWanted{0};

    // The grabbing side's, one grab at a time.
    std::mutex m_grabMutex;
    CVideoDecoder m_decoder;
    uint64_t m_nDecoderConnection = 0;
};
