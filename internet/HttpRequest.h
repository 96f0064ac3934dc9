// SPDX-License-Identifier: GPL-3.0-or-later
// One-shot HTTP client for the before/after-capture URLs, the time page and
// the diagnostics report. A request blocks the calling thread until the
// answer has been read or a time-out ends it; objects share no state, so
// several threads may each run their own request at the same time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class CHttpRequest {
public:
    // Answers are cut after this many bytes, and at their first zero byte:
    // the callers read short texts, never binary bodies.
    static constexpr size_t kMaxResponse = 32767;
    static constexpr long kDefaultConnectTimeoutMs = 20000;
    static constexpr long kDefaultTotalTimeoutMs = 60000;

    CHttpRequest() = default;
    CHttpRequest(const CHttpRequest&) = delete;
    CHttpRequest& operator=(const CHttpRequest&) = delete;

    // GETs a whole http:// or https:// URL, following redirects; blanks and
    // other bytes a URL cannot carry are sent %-escaped. Returns 1
    // when the URL was opened and read, whatever the HTTP status (an error
    // page is an answer like any other); 0 on any transfer failure, with the
    // response left empty. Without bUseProxy the environment's proxy
    // settings apply; with it, strProxyName is the proxy.
    int Get(const std::string& strUrl, int bUseProxy = 0, const std::string& strProxyName = {});

    // POSTs strFormData, exactly as given (up to its first zero byte), as an
    // application/x-www-form-urlencoded body to http://strServer:m_nPort
    // strObject. Returns 1 when it was sent and the answer read, else 0 with
    // the response left empty.
    int Post(const std::string& strServer, const std::string& strObject,
             const std::string& strFormData, int bUseProxy = 0,
             const std::string& strProxyName = {});

    // Body of the last successful request; empty until one succeeds.
    const std::string& GetResponse() const { return m_strResponse; }
    // A header of that answer (the last one, after redirects), by name in
    // any case, without its name and surrounding blanks; empty when absent.
    std::string GetResponseHeader(const std::string& strName) const;

    // Bounds for one request: establishing the connection, and the whole
    // exchange. Both must be positive.
    void SetTimeouts(long nConnectTimeoutMs, long nTotalTimeoutMs);
    // Port of Post; 80 unless a caller (a support address with a port, a
    // test server) says otherwise.
    void SetPort(uint16_t nPort) { m_nPort = nPort; }

    // The libcurl error text of the last failure, for traces; empty after a
    // success.
    const std::string& GetLastError() const { return m_strLastError; }

private:
    std::string m_strResponse;
    std::string m_strHeaders; // the last answer's header lines
    std::string m_strLastError;
    uint16_t m_nPort = 80;
    long m_nConnectTimeoutMs = kDefaultConnectTimeoutMs;
    long m_nTotalTimeoutMs = kDefaultTotalTimeoutMs;
};

// Form-value encoding, byte by byte up to the first zero byte: 33..122 stay
// as they are except '?' and '&'; a blank becomes '+'; '?', '&', control
// bytes and 123..255 become '%' and two lower-case hex digits.
std::string UrlEncode(const std::string& strText);
