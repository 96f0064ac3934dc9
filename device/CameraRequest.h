// SPDX-License-Identifier: GPL-3.0-or-later
// One libcurl handle set up for a network camera: its URL and login (Basic
// or Digest), http and https only (also after a redirect), the deadlines
// that follow from the capture interval, and the failure as one line.
#pragma once

#include "CameraUrl.h"
#include "Device.h"
#include "DeviceApi.h"

#include <curl/curl.h>

#include <string>

class CCameraRequest {
public:
    // How long a network camera may take: to connect, and for a whole
    // answer (a snapshot) or a new picture (a stream). Well under the
    // interval, so a camera that hangs never holds up the next capture.
    struct SDeadlines {
        long nConnectMs;
        long nAnswerMs;
    };
    static SDeadlines DeadlinesFor(int nIntervalSeconds);

    CCameraRequest() = default;
    ~CCameraRequest();
    CCameraRequest(const CCameraRequest&) = delete;
    CCameraRequest& operator=(const CCameraRequest&) = delete;

    // Makes the handle on first use and sets the URL, login and deadlines;
    // nTotalMs 0 lets a transfer run as long as it moves (a stream). False
    // when libcurl is not there.
    bool Prepare(const CCameraUrl& url, const SNetworkCameraSettings& settings, long nTotalMs);
    CURL* Handle() const { return m_pHandle; }

    long ResponseCode() const;
    // The answer's Content-Type, cut and without control bytes; empty when none.
    std::string ContentType() const;
    // Why a transfer failed, in libcurl's words.
    std::string FailureText(CURLcode code) const;

    // What went wrong with a transfer that ended with `code`, judged by the
    // HTTP status first; error None when nothing did (2xx and CURLE_OK), or
    // when only the receiver knows (it stopped the transfer itself).
    struct SFailure {
        DevError error = DevError::None;
        std::string why; // follows the URL in the line: "did not answer in time (...)"
    };
    SFailure Judge(CURLcode code, bool bHasLogin) const;

    // A value from outside made fit for a status line: printable ASCII, cut.
    static std::string Printable(const std::string& text);

private:
    CURL* m_pHandle = nullptr;
    char m_szError[CURL_ERROR_SIZE] = {};
};
