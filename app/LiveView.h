// SPDX-License-Identifier: GPL-3.0-or-later
// The live view: /live.mjpg streams the camera's frames as a multipart
// answer, /live.jpg gives the newest frame. One capture thread runs while at
// least one viewer watches; it grabs at the configured rate and encodes each
// frame once (an MJPEG camera's frames pass through as they are when no
// caption is drawn). One sender thread writes the frames to every stream
// without blocking (the viewers' connection threads sleep until their stream
// ends), so a frame costs one wake-up, not one per viewer. Every viewer
// takes the newest frame when its previous one is sent, so at most one frame
// waits per viewer. A viewer that stops reading is cut soon without slowing
// anyone else; one that closes frees its slot at once. A few streams per
// client address (or per user) at most, and a share of the slots kept for
// users who logged in, so nobody can keep the view full. A still is the
// newest frame: the capture thread lives as long as the view and grabs while
// anyone watches and for a moment after a still, so stills in any number
// start no thread.
// A viewer that gets no first frame within a few seconds (no camera yet)
// gets 503 with Retry-After instead of a stream that sends nothing.
#pragma once

#include "Caption.h"
#include "LiveCamera.h"
#include "LiveCounters.h"

#include "netlume/PathHandler.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

struct SLiveViewConfig {
    int nRate = 10;       // frames per second, 1..60
    int nMaxClients = 32; // viewers at once (stream and still together)
    int nQuality = 75;    // JPEG quality of encoded frames
    // Draw the caption on every frame: its style and its text (date and
    // time codes expanded per frame).
    bool bCaption = false;
    SCaptionStyle captionStyle;
    std::function<std::string()> captionText;
    // A frame not handed to a viewer's connection within this time cuts the
    // viewer; so does a first frame the client has not taken within
    // nFirstFrameMs, or a connection that takes nothing for nStallMs.
    int nSendDeadlineMs = 5000;
    int nFirstFrameMs = 2000;
    int nStallMs = 2000;
    // Streams one client address (or one user) may have at once; 0 = any.
    int nPerAddress = 4;
    // Accounts are on: a quarter of the slots is kept for users.
    bool bAccounts = false;
    // Told, when a stream ends, its frames and the delay from a frame's grab
    // to its last viewer's send (p50, p99); may be empty.
    std::function<void(const std::string&)> report;
    // Viewers now and frames sent, kept up to date here; may be null.
    std::shared_ptr<SLiveCounters> pCounters;
};

class CLiveView {
public:
    static constexpr const char* kStreamPath = "/live.mjpg";
    static constexpr const char* kStillPath = "/live.jpg";
    static constexpr const char* kBoundary = "pictovaframe";

    CLiveView(ILiveCamera& camera, SLiveViewConfig config);
    ~CLiveView();
    CLiveView(const CLiveView&) = delete;
    CLiveView& operator=(const CLiveView&) = delete;

    // The two path handlers (run on the server's connection threads).
    void ServeStream(CWEBSocket& connection, const SHandlerRequest& request);
    void ServeStill(CWEBSocket& connection, const SHandlerRequest& request);

    // Ends every viewer and the capture thread; waits (bounded) for them.
    void Stop();

    int Viewers() const;
    bool IsCapturing() const;
    // Frames encoded here and frames passed through as the camera sent them.
    uint64_t FramesEncoded() const { return m_nEncoded.load(); }
    uint64_t FramesPassedThrough() const { return m_nPassedThrough.load(); }

private:
    using Clock = std::chrono::steady_clock;
    struct SJpeg {
        std::vector<uint8_t> bytes;
        // The stream's part (header, bytes, CRLF), made once too, in one
        // piece: a TLS write takes one buffer.
        std::string strPart;
        uint64_t nSequence = 0;
        int64_t nGrabbedMicros = 0; // wall clock, for the part header
        int64_t nGrabbedTicks = 0;  // steady clock, for the delay figures
        // When the last viewer so far finished sending it (steady clock).
        mutable std::atomic<int64_t> nLastSentTicks{0};
    };
    using JpegPtr = std::shared_ptr<const SJpeg>;
    struct SStream; // a stream viewer, as the sender thread sees it

    enum class EJoin { Joined, Full, PerClient, Stopped };
    // Whom a viewer's slot counts against.
    struct SSlot {
        std::string strClient; // its user or address; empty: no one's
        bool bUser = false;    // logged in
        bool bStream = false;  // a stream (the per-client cap is on streams)
    };
    // A viewer joins (under the caps) and leaves.
    EJoin Join(const SSlot& slot);
    void Leave(const SSlot& slot);
    // Whom a viewer is counted as: its user, else its address.
    static SSlot SlotOf(CWEBSocket& connection, const SHandlerRequest& request, bool bStream);
    void CaptureLoop();
    // The frame as JPEG bytes: encoded once here, or the camera's own.
    bool MakeJpeg(SFrame& frame, std::vector<uint8_t>& out);
    // A frame newer than nAfter, waiting at most nTimeoutMs; null on time-out
    // or stop.
    JpegPtr WaitForFrame(uint64_t nAfter, int nTimeoutMs);
    // The sender thread: writes the newest frame to each stream as it can
    // take it, ends the streams that fail, go or meet their deadline.
    void SendLoop();
    // Sends what the socket (or its TLS session) takes of the stream's
    // current frame; false when the stream is over.
    bool SendSome(SStream& stream);
    // The stream's frame is handed over whole.
    void FrameSent(SStream& stream);
    void WakeSender();
    // Notes that a viewer has the frame whole now (for the delay figures).
    static void NoteSent(const SJpeg& frame);
    // The newest frame, else the first one grabbed within a few seconds.
    JpegPtr FirstFrame();
    // 503 with Retry-After and the text.
    void SendUnavailable(CWEBSocket& connection, const std::string& text);
    void SendRefusal(CWEBSocket& connection, EJoin eWhy);
    // A stream the client stopped taking: its first frame not taken in time,
    // or nothing taken for a while (now: the sender's time).
    bool Stalled(SStream& stream, Clock::time_point now) const;
    // Notes the grab-to-last-send delay of a frame that has been replaced.
    void NoteDelay(const JpegPtr& frame);
    void ReportStream();

    ILiveCamera& m_camera;
    SLiveViewConfig m_config;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_nViewers = 0;
    int m_nAnonymous = 0;
    std::map<std::string, int> m_perClient; // streams of each counted client
    // Grabbing goes on until then after a still (steady clock).
    Clock::time_point m_stillUntil{};
    bool m_bStop = false;
    bool m_bCapturing = false;
    std::thread m_capture;
    JpegPtr m_pLatest;
    uint64_t m_nSequence = 0;
    std::vector<int64_t> m_delays; // microseconds, of the current stream (bounded)
    std::vector<std::shared_ptr<SStream>> m_streams; // served by the sender
    std::condition_variable m_streamEnded;
    bool m_bSending = false;
    std::thread m_sender;
    int m_nWakeFd = -1; // an eventfd: a new frame, stream or stop

    std::atomic<uint64_t> m_nEncoded{0};
    std::atomic<uint64_t> m_nPassedThrough{0};
};
