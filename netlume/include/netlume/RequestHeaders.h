// SPDX-License-Identifier: MIT
// What a request's line and header lines say, as the conversation records it.
#pragma once

#include "netlume/Export.h"

#include <ctime>
#include <string>
#include <vector>

class CLineReader;

class NETLUME_EXPORT CRequestHeaders {
public:
    // The buffer GetLine reads each line into.
    static constexpr int kLineBuffer = 512;
    // Header lines read at most; the rest of a longer header is not read.
    static constexpr int kMaxLines = 200;

    // Reads lines up to the blank line, the end of the stream or the line cap,
    // parsing each one. Returns the number of lines parsed.
    int Read(CLineReader& reader);
    // One header line, compared with the known words in their fixed order.
    void ParseLine(const std::string& strLine);

    // An RFC 1123 date ("Sun, 06 Nov 1994 08:49:37 GMT") as GMT seconds; 0
    // when it does not have all eight items.
    static time_t ParseIfModifiedSince(const std::string& strValue);
    // The text after the first colon without leading white space.
    static std::string HeaderValue(const std::string& strLine);

    std::string m_strRequestLine;
    std::string m_strRequestLineQuery;
    std::string m_strReferer;
    std::string m_strPragma;
    std::string m_strUserAgent;
    std::string m_strUserAgentProduct;
    std::string m_strAuthorization;
    std::string m_strFrom;
    std::string m_strAcceptCharset;
    std::string m_strAcceptEncoding;
    std::string m_strAcceptLanguage;
    std::string m_strContentType;
    // The Host header's value as sent (not checked here).
    std::string m_strHost;
    // The client's address as the last proxy forwarded it (Forwarded, else
    // X-Forwarded-For; their last element), or empty when it sent none that
    // is an address. Whether to believe it is the server's to decide.
    std::string m_strForwardedFor;
    bool m_bForwardedHeader = false;
    // The Cookie lines' values joined with "; ", and the Origin header's
    // value, as sent (for a host's own handlers; the server reads neither).
    std::string m_strCookie;
    std::string m_strOrigin;
    std::vector<std::string> m_acceptedTypes;
    int m_nContentLength = 0;
    int m_bKeepAlive = 0;
    time_t m_tIfModifiedSince = 0;
    int m_nLines = 0;
};
