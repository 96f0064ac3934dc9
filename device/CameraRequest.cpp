// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraRequest.h"

#include "CurlGlobal.h"

#include <algorithm>

namespace {

// Sets up a libcurl handle for one camera request and afterwards turns the outcome into an error
// and a line of text. Prepare comes before each transfer, the caller runs the transfer through the
// handle, and the other methods then read what it left in the handle and in the error buffer. The
// handle and the buffer belong to the object and are reused from one request to the next. Header
// values and libcurl's messages pass through Printable before they are handed out.
constexpr long kLongestAnswerMs = 10000;
constexpr long kShortestAnswerMs = 1000;
constexpr size_t kShownTextMax = 120;

} // namespace

// For example 1 s gives 500 ms, raised to 1000; 6 s gives 3000 ms; 30 s gives 15000, cut to 10000.
// The interval is capped at 3600 before multiplying, so the product fits even a 32-bit long.
CCameraRequest::SDeadlines CCameraRequest::DeadlinesFor(int nIntervalSeconds) {
    // Half the interval, within 1 to 10 s; unknown or continuous: 10 s.
    const long nAnswer =
        nIntervalSeconds <= 0
            ? kLongestAnswerMs
            : std::clamp(static_cast<long>(std::min(nIntervalSeconds, 3600)) * 500L,
                         kShortestAnswerMs, kLongestAnswerMs);
    // libcurl counts connecting as part of the total time, so half is left for the answer even
    // when connecting takes its full share.
    return {nAnswer / 2, nAnswer};
}

// libcurl accepts a null handle here, so an object that never made a request needs no check.
CCameraRequest::~CCameraRequest() {
    curl_easy_cleanup(m_pHandle);
}

bool CCameraRequest::Prepare(const CCameraUrl& url, const SNetworkCameraSettings& settings,
                             long nTotalMs) {
    // When making the handle fails, the pointer stays null and the next call tries again.
    if (!m_pHandle) {
        CurlGlobalInit();
        m_pHandle = curl_easy_init();
        if (!m_pHandle)
            return false;
    }
    // Kept from one request to the next: the connection, and a Digest
    // server's nonce, so a snapshot needs one round trip where it can.
    CURL* h = m_pHandle;
    const SDeadlines deadlines = DeadlinesFor(settings.nIntervalSeconds);
    // Emptied for each request because FailureText takes a non-empty buffer as the reason; an old
    // message would otherwise explain a new failure.
    m_szError[0] = '\0';
    // libcurl keeps this pointer and does not copy the buffer, so the buffer must live as long as
    // the handle. As a member it would move with a copied object, one reason copying is ruled out.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, m_szError);
    // libcurl copies string options, so the URL and the login need not outlive this call.
    curl_easy_setopt(h, CURLOPT_URL, url.FetchUrl().c_str());
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "Pictova");
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, deadlines.nConnectMs);
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, nTotalMs);
    // Basic or Digest, whichever the camera asks for; libcurl answers the
    // challenge. A login written into the URL serves when User is empty.
    curl_easy_setopt(h, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC | CURLAUTH_DIGEST));
    if (!settings.strUser.empty()) {
        curl_easy_setopt(h, CURLOPT_USERNAME, settings.strUser.c_str());
        curl_easy_setopt(h, CURLOPT_PASSWORD, settings.strPassword.c_str());
    }
    return true;
}

// 0 means that no HTTP answer has arrived, or that there is no handle yet.
long CCameraRequest::ResponseCode() const {
    long nCode = 0;
    if (m_pHandle)
        curl_easy_getinfo(m_pHandle, CURLINFO_RESPONSE_CODE, &nCode);
    return nCode;
}

// The pointer belongs to libcurl and lasts only until the handle is used again or freed, so a copy
// is returned.
std::string CCameraRequest::ContentType() const {
    const char* pszType = nullptr;
    if (m_pHandle)
        curl_easy_getinfo(m_pHandle, CURLINFO_CONTENT_TYPE, &pszType);
    return pszType ? Printable(pszType) : std::string();
}

// The buffer's message is more exact than the general text for the code, which serves when libcurl
// wrote none.
std::string CCameraRequest::FailureText(CURLcode code) const {
    return Printable(m_szError[0] ? m_szError : curl_easy_strerror(code));
}

// The status goes first because a 404 page that arrives whole still ends with CURLE_OK. Statuses
// below 300, and 0 for no answer at all, are left to the transfer's code.
CCameraRequest::SFailure CCameraRequest::Judge(CURLcode code, bool bHasLogin) const {
    const long nStatus = ResponseCode();
    if (nStatus == 401)
        return {DevError::LoginRefused,
                bHasLogin ? "refused the user name and password (HTTP 401)"
                          : "asks for a user name and password (HTTP 401; set User and Pwd in "
                            "IMAGE)"};
    if (nStatus == 403)
        return {DevError::LoginRefused, "refuses access (HTTP 403)"};
    // Redirects are followed, so a 3xx seen here is one that led nowhere, such as the last answer
    // after more than five hops.
    if (nStatus >= 300)
        return {DevError::BadAnswer,
                "answered HTTP " + std::to_string(nStatus) + " instead of a picture"};
    switch (code) {
    case CURLE_OK:
    case CURLE_WRITE_ERROR: // the receiver stopped it and knows why
        return {};
    case CURLE_FAILED_INIT:
        return {DevError::NetworkFailed, "cannot be asked: " + FailureText(code)};
    case CURLE_PARTIAL_FILE:
        return {DevError::BadAnswer, "sent a truncated answer (" + FailureText(code) + ")"};
    case CURLE_OPERATION_TIMEDOUT:
        return {DevError::NetworkFailed, "did not answer in time (" + FailureText(code) + ")"};
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
        return {DevError::BadSource,
                "is not a URL that can be fetched (" + FailureText(code) + ")"};
    default:
        return {DevError::NetworkFailed, "cannot be reached (" + FailureText(code) + ")"};
    }
}

std::string CCameraRequest::Printable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        if (out.size() == kShownTextMax) {
            out += "...";
            break;
        }
        out += c >= ' ' && c < 0x7f ? c : '?';
    }
    return out;
}
