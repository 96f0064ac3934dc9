// SPDX-License-Identifier: GPL-3.0-or-later
// The program's counters for /~metrics, in the Prometheus text format.
// Every figure is an atomic, bumped where its event happens (the capture's
// completion and the upload's end on the UI thread, the live view and the
// server on their connection threads) and read without a lock by a scrape.
#pragma once

#include "CaptureOutcome.h"
#include "LiveCounters.h"

#include "netlume/Information.h"
#include "netlume/PathHandler.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

class CWEBSocket;

// A histogram of durations over fixed bucket bounds, in seconds.
class CDurationHistogram {
public:
    static constexpr std::array<double, 10> kBounds{0.05, 0.1, 0.25, 0.5, 1, 2.5, 5, 10, 30, 60};
    void Observe(uint32_t dwMillis);
    // The "_bucket", "_sum" and "_count" lines of name, each with labels
    // (as `key="value",` pieces, may be empty) before its own.
    std::string Lines(const std::string& strName, const std::string& strLabels) const;

private:
    std::array<std::atomic<uint64_t>, kBounds.size()> m_buckets{};
    std::atomic<uint64_t> m_nCount{0};
    std::atomic<uint64_t> m_nSumMillis{0};
};

class CAppMetrics : public IStatusWindow {
public:
    static constexpr const char* kPath = "/~metrics";

    // A finished capture; and the end of the upload it started (one runs at
    // a time, so the start is remembered here). UI thread.
    void NoteCapture(const SCaptureOutcome& outcome);
    void NoteUploadDone(bool bSent);
    // A line of the camera layer: its reconnects are counted.
    void NoteCameraLine(const std::string& strLine);
    // A request the access gate answered itself (401 or 403).
    void NoteRefusal(bool bAskedForLogin);

    const std::shared_ptr<SLiveCounters>& Live() const { return m_pLive; }
    std::string Render() const;
    // The handler of kPath: the text with its header (GET and HEAD).
    void Serve(CWEBSocket& connection, const SHandlerRequest& request) const;

    // The server's records: what each request came to.
    long OnMessage(unsigned int nMessage, uintptr_t wParam, const CInformation* pInfo) override;

private:
    static constexpr size_t kResults = 5;   // ECaptureResult
    static constexpr size_t kProtocols = 4; // EUploadProtocol
    std::array<std::atomic<uint64_t>, kResults> m_captures{};
    CDurationHistogram m_captureSeconds;
    std::array<std::atomic<uint64_t>, kProtocols> m_uploadsSent{};
    std::array<std::atomic<uint64_t>, kProtocols> m_uploadsFailed{};
    std::atomic<uint64_t> m_uploadsSkipped{0};
    std::array<CDurationHistogram, kProtocols> m_uploadSeconds;
    std::atomic<uint64_t> m_cameraReconnects{0};
    std::shared_ptr<SLiveCounters> m_pLive = std::make_shared<SLiveCounters>();
    // Requests by what they came to (see Render).
    static constexpr size_t kWebResults = 7;
    std::array<std::atomic<uint64_t>, kWebResults> m_web{};

    // The upload under way: UI thread only.
    bool m_bUploading = false;
    EUploadProtocol m_eUploadProtocol = EUploadProtocol::Ftp;
    uint64_t m_nUploadStartMillis = 0;
};
