// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpRequest.h"

#include "CurlGlobal.h"

#include <curl/curl.h>

#include <cstring>
#include <memory>
#include <strings.h>

namespace {

// Collects the answer up to the cut. Stopping early makes libcurl report a
// write error, which bCut tells apart from a real one.
struct SAnswer {
    // Never longer than kMaxResponse and never holds a zero byte; WriteAnswer relies on the first
    // for its room calculation.
    std::string strText;
    bool bCut = false;
};

// libcurl may call this many times for one body, and takes a return value other than the block's
// size as an order to stop.
size_t WriteAnswer(char* pData, size_t nSize, size_t nCount, void* pUser) {
    auto* pAnswer = static_cast<SAnswer*>(pUser);
    size_t nBytes = nSize * nCount;
    // Cannot wrap below zero, because the stored text never passes the limit. With 32000 bytes
    // stored and 1000 arriving, the room is 767: those are kept, bCut is set and the transfer
    // stops.
    size_t nRoom = CHttpRequest::kMaxResponse - pAnswer->strText.size();
    size_t nTake = nBytes < nRoom ? nBytes : nRoom;
    // Only the part that fits is searched, as a zero byte beyond the cut changes nothing.
    const void* pZero = std::memchr(pData, 0, nTake);
    if (pZero)
        nTake = static_cast<size_t>(static_cast<const char*>(pZero) - pData);
    pAnswer->strText.append(pData, nTake);
    if (pZero || nTake < nBytes) {
        pAnswer->bCut = true;
        return 0;
    }
    return nBytes;
}

// Keeps the header lines of the last answer: each status line (a redirect,
// a 100 Continue) starts them afresh. Bounded like the body.
size_t WriteHeader(char* pData, size_t nSize, size_t nCount, void* pUser) {
    auto* pHeaders = static_cast<std::string*>(pUser);
    const size_t nBytes = nSize * nCount;
    // libcurl delivers one complete header line per call, so a status line is recognised by its
    // first bytes.
    if (nBytes >= 5 && std::memcmp(pData, "HTTP/", 5) == 0)
        pHeaders->clear();
    // A line that does not fit is dropped whole, and the full size is still returned: unlike the
    // body, oversized headers do not end the transfer.
    if (pHeaders->size() + nBytes <= CHttpRequest::kMaxResponse)
        pHeaders->append(pData, nBytes);
    return nBytes;
}

// Bytes a URL cannot carry as they are (blanks, controls, non-ASCII and the
// few unsafe marks) become %XX, as a browser would send a typed address;
// everything else, '%' included, is left as the user wrote it.
std::string EscapeUnsafeUrlBytes(const std::string& strUrl) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string strOut;
    for (char ch : strUrl) {
        // Plain char may be signed, and bytes from 0x80 up would then compare as negative and give
        // wrong table indexes.
        auto byte = static_cast<unsigned char>(ch);
        // '%' is not in the list, so "a%20b" is not escaped twice, while "a b" becomes "a%20b".
        if (byte <= 0x20 || byte >= 0x7F || std::strchr("\"<>\\^`{|}", ch) != nullptr) {
            strOut += '%';
            strOut += kHex[byte >> 4];
            strOut += kHex[byte & 0x0F];
        } else {
            strOut += ch;
        }
    }
    return strOut;
}

struct SCurlDeleter {
    void operator()(CURL* p) const { curl_easy_cleanup(p); }
};
// Frees the whole list, so it must be given the head.
struct SListDeleter {
    void operator()(curl_slist* p) const { curl_slist_free_all(p); }
};
using CurlPtr = std::unique_ptr<CURL, SCurlDeleter>;
using ListPtr = std::unique_ptr<curl_slist, SListDeleter>;

CurlPtr NewHandle(const char* pszUserAgent, int bUseProxy, const std::string& strProxyName,
                  long nConnectTimeoutMs, long nTotalTimeoutMs) {
    // libcurl's global set-up has to precede the first easy handle; doing it here covers both Get
    // and Post.
    CurlGlobalInit();
    CurlPtr curl(curl_easy_init());
    if (!curl)
        return curl;
    CURL* h = curl.get();
    curl_easy_setopt(h, CURLOPT_USERAGENT, pszUserAgent);
    // Several threads run requests; signals must not be used for time-outs.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, nConnectTimeoutMs);
    // This bound includes the connecting time, so it can end a request before the connect time-out
    // does.
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, nTotalTimeoutMs);
    // Without these two limits, a URL or a redirect could select another scheme that libcurl
    // supports, such as ftp.
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(h, CURLOPT_MAXREDIRS, 10L);
    curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    // Without a named proxy libcurl follows the environment (http_proxy,
    // no_proxy), the system's preconfigured choice.
    if (bUseProxy)
        curl_easy_setopt(h, CURLOPT_PROXY, strProxyName.c_str());
    return curl;
}

// Runs the transfer; on success returns 1 and stores the answer.
int Perform(CURL* h, std::string& strResponse, std::string& strHeaders,
            std::string& strLastError) {
    SAnswer answer;
    char szError[CURL_ERROR_SIZE] = {};
    // Cleared first so that headers of an earlier request cannot mix with this answer.
    strHeaders.clear();
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, WriteAnswer);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &answer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, WriteHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &strHeaders);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, szError);
    CURLcode rc = curl_easy_perform(h);
    // A write error counts as success only if WriteAnswer stopped on purpose; the shortened text
    // is then the answer. HTTP error statuses are not failures here either.
    if (rc != CURLE_OK && !(rc == CURLE_WRITE_ERROR && answer.bCut)) {
        // libcurl does not fill the buffer for every error, so the general text for the code is
        // the fallback.
        strLastError = szError[0] ? szError : curl_easy_strerror(rc);
        strHeaders.clear();
        return 0;
    }
    strResponse = std::move(answer.strText);
    strLastError.clear();
    return 1;
}

} // namespace

void CHttpRequest::SetTimeouts(long nConnectTimeoutMs, long nTotalTimeoutMs) {
    // Each value is checked separately: SetTimeouts(0, 5000) changes the total and keeps the
    // connect time-out.
    if (nConnectTimeoutMs > 0)
        m_nConnectTimeoutMs = nConnectTimeoutMs;
    if (nTotalTimeoutMs > 0)
        m_nTotalTimeoutMs = nTotalTimeoutMs;
}

int CHttpRequest::Get(const std::string& strUrl, int bUseProxy, const std::string& strProxyName) {
    // Perform leaves the response alone on failure, so clearing it here is what makes a failed
    // request end with an empty one.
    m_strResponse.clear();
    CurlPtr curl =
        NewHandle("Pictova", bUseProxy, strProxyName, m_nConnectTimeoutMs, m_nTotalTimeoutMs);
    if (!curl) {
        m_strLastError = "cannot create a transfer";
        return 0;
    }
    std::string strEscaped = EscapeUnsafeUrlBytes(strUrl);
    curl_easy_setopt(curl.get(), CURLOPT_URL, strEscaped.c_str());
    return Perform(curl.get(), m_strResponse, m_strHeaders, m_strLastError);
}

int CHttpRequest::Post(const std::string& strServer, const std::string& strObject,
                       const std::string& strFormData, int bUseProxy,
                       const std::string& strProxyName) {
    m_strResponse.clear();
    CurlPtr curl =
        NewHandle("HTTPRequest", bUseProxy, strProxyName, m_nConnectTimeoutMs, m_nTotalTimeoutMs);
    if (!curl) {
        m_strLastError = "cannot create a transfer";
        return 0;
    }
    CURL* h = curl.get();
    std::string strUrl = "http://" + strServer + ":" + std::to_string(m_nPort);
    if (strObject.empty() || strObject[0] != '/')
        strUrl += '/';
    strUrl += strObject;
    curl_easy_setopt(h, CURLOPT_URL, strUrl.c_str());

    // The body ends at its first zero byte, as a C string would.
    size_t nLength = std::strlen(strFormData.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps only the pointer, so strFormData must stay unchanged until Perform returns.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, strFormData.c_str());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(nLength));
    // "Expect: 100-continue" would stall a server that does not answer it.
    curl_slist* pHeaders =
        curl_slist_append(nullptr, "Content-Type: application/x-www-form-urlencoded");
    if (pHeaders) {
        // A failed append returns null and leaves the old list intact, so the result is tested
        // before it replaces the head; otherwise the first header would be lost and leaked.
        curl_slist* pMore = curl_slist_append(pHeaders, "Expect:");
        if (pMore)
            pHeaders = pMore;
    }
    // libcurl does not copy the list, so its owner has to outlive the transfer.
    ListPtr headers(pHeaders);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    return Perform(h, m_strResponse, m_strHeaders, m_strLastError);
}

std::string CHttpRequest::GetResponseHeader(const std::string& strName) const {
    size_t nStart = 0;
    while (nStart < m_strHeaders.size()) {
        size_t nEnd = m_strHeaders.find('\n', nStart);
        // The last line may lack a newline; nStart then moves past the end and the loop stops.
        if (nEnd == std::string::npos)
            nEnd = m_strHeaders.size();
        const std::string line = m_strHeaders.substr(nStart, nEnd - nStart);
        nStart = nEnd + 1;
        const size_t nColon = line.find(':');
        // Comparing the colon's position with the name's length rejects longer names that merely
        // start alike, and status lines without a colon. The first matching line wins.
        if (nColon != strName.size() || strncasecmp(line.c_str(), strName.c_str(), nColon) != 0)
            continue;
        const size_t nFirst = line.find_first_not_of(" \t", nColon + 1);
        // The search stops at the colon at the latest, so an empty value gives nLast < nFirst. For
        // "Date: Mon" with its '\r', nFirst is 6 and nLast is 8, which yields "Mon".
        const size_t nLast = line.find_last_not_of(" \t\r");
        return nFirst == std::string::npos || nLast < nFirst
                   ? std::string()
                   : line.substr(nFirst, nLast - nFirst + 1);
    }
    return {};
}

std::string UrlEncode(const std::string& strText) {
    static const char kHex[] = "0123456789abcdef";
    std::string strOut;
    // Only a starting size: an escaped byte takes three characters, so the string may still grow.
    strOut.reserve(strText.size());
    for (char ch : strText) {
        auto byte = static_cast<unsigned char>(ch);
        if (byte == 0)
            break;
        if (byte == ' ') {
            // For example, "a b?" becomes "a+b%3f".
            strOut += '+';
        } else if (byte >= 33 && byte <= 122 && byte != '?' && byte != '&') {
            strOut += ch;
        } else {
            strOut += '%';
            strOut += kHex[byte >> 4];
            strOut += kHex[byte & 0x0F];
        }
    }
    return strOut;
}
