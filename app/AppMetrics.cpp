// SPDX-License-Identifier: GPL-3.0-or-later
#include "AppMetrics.h"

#include "netlume/WebSocket.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

uint64_t SteadyMillis() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Bucket bounds as they are written ("0.05", "2.5", "60").
std::string Bound(double value) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", value);
    return buffer;
}

std::string Seconds(uint64_t nMillis) {
    return std::to_string(nMillis / 1000) + "." + std::to_string(1000 + nMillis % 1000).substr(1);
}

// "# HELP" and "# TYPE" of one family.
std::string Head(const char* pszName, const char* pszType, const char* pszHelp) {
    return std::string("# HELP ") + pszName + " " + pszHelp + "\n# TYPE " + pszName + " " +
           pszType + "\n";
}

std::string Sample(const std::string& strName, const std::string& strLabels, uint64_t nValue) {
    return strName + (strLabels.empty() ? "" : "{" + strLabels + "}") + " " +
           std::to_string(nValue) + "\n";
}

constexpr const char* kFailureReasons[] = {nullptr, "no_camera", "grab_failed", "store_failed",
                                           "no_directory"};
constexpr EUploadProtocol kProtocolList[] = {EUploadProtocol::Ftp, EUploadProtocol::Ftps,
                                             EUploadProtocol::Sftp, EUploadProtocol::S3};
// What a request came to: the server's records, then the gate's refusals.
constexpr const char* kWebResultNames[] = {"file_sent", "not_found",   "send_failed",   "program",
                                           "image_map", "login_asked", "https_required"};

} // namespace

void CDurationHistogram::Observe(uint32_t dwMillis) {
    const double seconds = dwMillis / 1000.0;
    for (size_t i = 0; i < kBounds.size(); ++i) {
        if (seconds <= kBounds[i]) {
            m_buckets[i].fetch_add(1, kRelaxed);
            break;
        }
    }
    m_nSumMillis.fetch_add(dwMillis, kRelaxed);
    m_nCount.fetch_add(1, kRelaxed);
}

std::string CDurationHistogram::Lines(const std::string& strName,
                                      const std::string& strLabels) const {
    // Counts are read once each; a scrape during an Observe may show the
    // observation in the count a moment before its bucket, never the reverse
    // by more than that one.
    std::string text;
    uint64_t nCumulative = 0;
    for (size_t i = 0; i < kBounds.size(); ++i) {
        nCumulative += m_buckets[i].load(kRelaxed);
        text += Sample(strName + "_bucket", strLabels + "le=\"" + Bound(kBounds[i]) + "\"",
                       nCumulative);
    }
    const uint64_t nCount = m_nCount.load(kRelaxed);
    text += Sample(strName + "_bucket", strLabels + "le=\"+Inf\"", std::max(nCount, nCumulative));
    // The labels without the trailing comma.
    const std::string labels =
        strLabels.empty() ? "" : "{" + strLabels.substr(0, strLabels.size() - 1) + "}";
    text += strName + "_sum" + labels + " " + Seconds(m_nSumMillis.load(kRelaxed)) + "\n";
    text +=
        strName + "_count" + labels + " " + std::to_string(std::max(nCount, nCumulative)) + "\n";
    return text;
}

void CAppMetrics::NoteCapture(const SCaptureOutcome& outcome) {
    m_captures[static_cast<size_t>(outcome.eResult)].fetch_add(1, kRelaxed);
    m_captureSeconds.Observe(outcome.dwMillis);
    if (outcome.eUpload == EUploadState::Skipped)
        m_uploadsSkipped.fetch_add(1, kRelaxed);
    if (outcome.eUpload == EUploadState::Started) {
        m_bUploading = true;
        m_eUploadProtocol = outcome.eProtocol;
        m_nUploadStartMillis = SteadyMillis();
    }
}

void CAppMetrics::NoteUploadDone(bool bSent) {
    if (!m_bUploading)
        return;
    m_bUploading = false;
    const auto i = static_cast<size_t>(m_eUploadProtocol);
    (bSent ? m_uploadsSent : m_uploadsFailed)[i].fetch_add(1, kRelaxed);
    m_uploadSeconds[i].Observe(static_cast<uint32_t>(SteadyMillis() - m_nUploadStartMillis));
}

void CAppMetrics::NoteCameraLine(const std::string& strLine) {
    // Every source says "Camera: <name> is back" when it opens again after a
    // loss.
    static const std::string kBack = " is back";
    if (strLine.starts_with("Camera: ") && strLine.ends_with(kBack))
        m_cameraReconnects.fetch_add(1, kRelaxed);
}

void CAppMetrics::NoteRefusal(bool bAskedForLogin) {
    m_web[bAskedForLogin ? 5 : 6].fetch_add(1, kRelaxed);
}

long CAppMetrics::OnMessage(unsigned int nMessage, uintptr_t /*wParam*/,
                            const CInformation* pInfo) {
    if (nMessage != WM_SERVER_INFO || !pInfo)
        return 0;
    int nIndex = -1;
    switch (pInfo->m_nType) {
    case INFO_FILE_SENT:
        nIndex = 0;
        break;
    case INFO_NOT_FOUND:
        nIndex = 1;
        break;
    case INFO_SEND_FAILED:
        nIndex = 2;
        break;
    case INFO_CGI_REQUEST:
        nIndex = 3;
        break;
    case INFO_IMAGEMAP:
        nIndex = 4;
        break;
    default:
        return 0;
    }
    m_web[static_cast<size_t>(nIndex)].fetch_add(1, kRelaxed);
    return 0;
}

std::string CAppMetrics::Render() const {
    std::string text = Head("pictova_captures_total", "counter", "Pictures captured and stored.");
    text += Sample("pictova_captures_total", "",
                   m_captures[static_cast<size_t>(ECaptureResult::Stored)].load(kRelaxed));
    text += Head("pictova_capture_failures_total", "counter",
                 "Captures that stored no picture, by reason.");
    for (size_t i = 1; i < kResults; ++i)
        text += Sample("pictova_capture_failures_total",
                       std::string("reason=\"") + kFailureReasons[i] + "\"",
                       m_captures[i].load(kRelaxed));
    text += Head("pictova_capture_duration_seconds", "histogram",
                 "Time from the start of a capture to its completion.");
    text += m_captureSeconds.Lines("pictova_capture_duration_seconds", "");

    text += Head("pictova_uploads_total", "counter", "Uploads by protocol and result.");
    for (const EUploadProtocol eProtocol : kProtocolList) {
        const auto i = static_cast<size_t>(eProtocol);
        const std::string protocol = std::string("protocol=\"") + UploadProtocolName(eProtocol);
        text += Sample("pictova_uploads_total", protocol + "\",result=\"sent\"",
                       m_uploadsSent[i].load(kRelaxed));
        text += Sample("pictova_uploads_total", protocol + "\",result=\"failed\"",
                       m_uploadsFailed[i].load(kRelaxed));
    }
    text += Head("pictova_uploads_skipped_total", "counter",
                 "Pictures not uploaded because the last upload still ran.");
    text += Sample("pictova_uploads_skipped_total", "", m_uploadsSkipped.load(kRelaxed));
    text += Head("pictova_upload_duration_seconds", "histogram", "Time an upload took.");
    for (const EUploadProtocol eProtocol : kProtocolList)
        text += m_uploadSeconds[static_cast<size_t>(eProtocol)].Lines(
            "pictova_upload_duration_seconds",
            std::string("protocol=\"") + UploadProtocolName(eProtocol) + "\",");

    text += Head("pictova_live_viewers", "gauge", "Live view viewers now.");
    text += Sample("pictova_live_viewers", "",
                   static_cast<uint64_t>(std::max(0, m_pLive->nViewers.load(kRelaxed))));
    text += Head("pictova_live_frames_sent_total", "counter", "Live view frames sent to viewers.");
    text += Sample("pictova_live_frames_sent_total", "", m_pLive->nFramesSent.load(kRelaxed));

    text +=
        Head("pictova_web_requests_total", "counter", "Web server requests by what they came to.");
    for (size_t i = 0; i < kWebResults; ++i)
        text +=
            Sample("pictova_web_requests_total",
                   std::string("result=\"") + kWebResultNames[i] + "\"", m_web[i].load(kRelaxed));

    text += Head("pictova_camera_reconnects_total", "counter",
                 "Times the camera came back after it was lost.");
    text += Sample("pictova_camera_reconnects_total", "", m_cameraReconnects.load(kRelaxed));
    return text;
}

void CAppMetrics::Serve(CWEBSocket& connection, const SHandlerRequest& request) const {
    const std::string body = Render();
    std::string answer = "HTTP/1.0 200 OK\nContent-type: text/plain; version=0.0.4; "
                         "charset=utf-8\nCache-Control: no-store\nContent-Length: " +
                         std::to_string(body.size()) + "\n\n";
    if (request.strMethod != "HEAD")
        answer += body;
    connection.SendString(answer);
}
