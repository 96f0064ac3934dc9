// SPDX-License-Identifier: MIT
#include "netlume/RequestHeaders.h"

#include "HttpDate.h"
#include "PathOps.h"
#include "netlume/LineReader.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {
enum EHeader {
    H_REQUEST,
    H_REFERER,
    H_PRAGMA,
    H_USER_AGENT,
    H_IF_MODIFIED_SINCE,
    H_AUTHORIZATION,
    H_FROM,
    H_ACCEPT_CHARSET,
    H_ACCEPT_ENCODING,
    H_ACCEPT_LANGUAGE,
    H_ACCEPT,
    H_CONTENT_LENGTH,
    H_CONTENT_TYPE,
    H_CONNECTION,
    H_HOST,
    H_FORWARDED,
    H_X_FORWARDED_FOR,
    H_COOKIE,
    H_ORIGIN,
};

// The order decides: method words first, and the longer Accept-* words
// before "Accept".
constexpr struct {
    const char* pWord;
    EHeader eHeader;
} kWords[] = {
    {"GET", H_REQUEST},
    {"HEAD", H_REQUEST},
    {"POST", H_REQUEST},
    {"Referer", H_REFERER},
    {"Pragma", H_PRAGMA},
    {"User-Agent", H_USER_AGENT},
    {"If-Modified-Since", H_IF_MODIFIED_SINCE},
    {"Authorization", H_AUTHORIZATION},
    {"From", H_FROM},
    {"Accept-Charset", H_ACCEPT_CHARSET},
    {"Accept-Encoding", H_ACCEPT_ENCODING},
    {"Accept-Language", H_ACCEPT_LANGUAGE},
    {"Accept", H_ACCEPT},
    {"Content-Length", H_CONTENT_LENGTH},
    {"Content-type", H_CONTENT_TYPE},
    {"Connection", H_CONNECTION},
    {"Host:", H_HOST},
    {"Forwarded:", H_FORWARDED},
    {"X-Forwarded-For:", H_X_FORWARDED_FOR},
    {"Cookie:", H_COOKIE},
    {"Origin:", H_ORIGIN},
};

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Longest word an RFC 1123 date holds ("Wednesday" is not one; "GMT" is).
constexpr size_t kMaxDateWord = 16;

int MonthNumber(const std::string& strWord) {
    static const char* const kMonths[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                          "jul", "aug", "sep", "oct", "nov"};
    for (int i = 0; i < 11; ++i)
        if (strncasecmp(strWord.c_str(), kMonths[i], 3) == 0)
            return i + 1;
    return 12;
}

// Decimal value of the leading digits, 0 when none, capped instead of
// overflowing.
int LeadingNumber(const std::string& s) {
    long long n = 0;
    for (char c : s) {
        if (!std::isdigit(static_cast<unsigned char>(c)))
            break;
        n = n * 10 + (c - '0');
        if (n > 0x7fffffff)
            return 0x7fffffff;
    }
    return static_cast<int>(n);
}

std::string Trimmed(const std::string& s) {
    const size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    return s.substr(start, s.find_last_not_of(" \t") - start + 1);
}

// The address of the last hop of a forwarding header, "" when it is not
// one: "192.0.2.7", "2001:db8::1", "[2001:db8::1]:4711", "192.0.2.7:80".
std::string HopAddress(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
        text = text.substr(1, text.size() - 2);
    if (!text.empty() && text.front() == '[') {
        const size_t close = text.find(']');
        text = close == std::string::npos ? std::string() : text.substr(1, close - 1);
    } else if (std::count(text.begin(), text.end(), ':') == 1) {
        text = text.substr(0, text.find(':'));
    }
    unsigned char bytes[sizeof(in6_addr)];
    char canonical[INET6_ADDRSTRLEN] = "";
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1)
        inet_ntop(AF_INET, bytes, canonical, sizeof canonical);
    else if (inet_pton(AF_INET6, text.c_str(), bytes) == 1)
        inet_ntop(AF_INET6, bytes, canonical, sizeof canonical);
    return canonical;
}

std::string LastElement(const std::string& strValue) {
    const size_t comma = strValue.rfind(',');
    return Trimmed(comma == std::string::npos ? strValue : strValue.substr(comma + 1));
}

// The for= parameter of a Forwarded element ("for=192.0.2.7;proto=https").
std::string ForwardedFor(const std::string& strElement) {
    size_t start = 0;
    while (start <= strElement.size()) {
        size_t end = strElement.find(';', start);
        if (end == std::string::npos)
            end = strElement.size();
        const std::string pair = Trimmed(strElement.substr(start, end - start));
        if (pair.size() > 4 && strncasecmp(pair.c_str(), "for=", 4) == 0)
            return pair.substr(4);
        start = end + 1;
    }
    return {};
}

bool AllDigits(const std::string& s) {
    if (s.empty())
        return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}
} // namespace

std::string CRequestHeaders::HeaderValue(const std::string& strLine) {
    size_t colon = strLine.find(':');
    if (colon == std::string::npos)
        return {};
    size_t start = strLine.find_first_not_of(" \t", colon + 1);
    return start == std::string::npos ? std::string() : strLine.substr(start);
}

time_t CRequestHeaders::ParseIfModifiedSince(const std::string& strValue) {
    // Items: weekday "," day month year hh ":" mm ":" ss zone. The weekday
    // carries the comma; times split at the colons.
    std::string items[8];
    int n = 0;
    size_t i = 0;
    const size_t len = strValue.size();
    auto skipSpace = [&] {
        while (i < len && (strValue[i] == ' ' || strValue[i] == '\t'))
            ++i;
    };
    auto word = [&](const char* stops) -> bool {
        skipSpace();
        size_t start = i;
        while (i < len && !std::strchr(stops, strValue[i]))
            ++i;
        if (i == start || i - start > kMaxDateWord)
            return false;
        items[n++] = strValue.substr(start, i - start);
        return true;
    };
    // weekday, up to the comma
    if (!word(", \t") || i >= len || strValue[i] != ',')
        return 0;
    ++i;
    if (!word(" \t") || !word(" \t") || !word(" \t"))
        return 0;
    if (!word(": \t") || i >= len || strValue[i] != ':')
        return 0;
    ++i;
    if (!word(": \t") || i >= len || strValue[i] != ':')
        return 0;
    ++i;
    if (!word(" \t") || !word(" \t"))
        return 0;
    if (items[0].size() != 3)
        return 0;
    const std::string& day = items[1];
    const std::string& year = items[3];
    if (!AllDigits(day) || !AllDigits(year) || year.size() != 4 || !AllDigits(items[4]) ||
        !AllDigits(items[5]) || !AllDigits(items[6]))
        return 0;
    const int nDay = LeadingNumber(day);
    const int nHour = LeadingNumber(items[4]);
    const int nMinute = LeadingNumber(items[5]);
    const int nSecond = LeadingNumber(items[6]);
    if (nDay < 1 || nDay > 31 || nHour > 23 || nMinute > 59 || nSecond > 60)
        return 0;
    return MakeGmt(LeadingNumber(year), MonthNumber(items[2]), nDay, nHour, nMinute, nSecond);
}

void CRequestHeaders::ParseLine(const std::string& strLine) {
    // Most words differ from the line in their first letter already.
    const char cFirst = strLine.empty() ? '\0' : AsciiLower(strLine[0]);
    for (const auto& w : kWords) {
        if (AsciiLower(w.pWord[0]) != cFirst || !StartsWithNoCase(strLine, w.pWord))
            continue;
        if (w.eHeader == H_REQUEST) {
            // A method word counts only as a whole word: "Postman-Token" or
            // "Get-Info" are header lines like any other.
            const size_t n = std::strlen(w.pWord);
            if (strLine.size() > n && strLine[n] != ' ')
                continue;
            m_strRequestLine = strLine;
            size_t q = strLine.find('?');
            if (q != std::string::npos)
                m_strRequestLineQuery = GetField(strLine.substr(q + 1), 1, ' ');
            return;
        }
        const std::string value = HeaderValue(strLine);
        switch (w.eHeader) {
        case H_REFERER:
            m_strReferer = value;
            break;
        case H_PRAGMA:
            m_strPragma = value;
            break;
        case H_USER_AGENT:
            m_strUserAgent = value;
            m_strUserAgentProduct = GetField(value, 1, '/');
            break;
        case H_IF_MODIFIED_SINCE:
            if (!value.empty())
                m_tIfModifiedSince = ParseIfModifiedSince(value);
            break;
        case H_AUTHORIZATION:
            m_strAuthorization = value;
            break;
        case H_FROM:
            m_strFrom = value;
            break;
        case H_ACCEPT_CHARSET:
            m_strAcceptCharset = value;
            break;
        case H_ACCEPT_ENCODING:
            m_strAcceptEncoding = value;
            break;
        case H_ACCEPT_LANGUAGE:
            m_strAcceptLanguage = value;
            break;
        case H_ACCEPT: {
            size_t colon = strLine.find(':');
            const std::string rest = colon == std::string::npos ? "" : strLine.substr(colon + 1);
            size_t start = 0;
            while (start < rest.size()) {
                size_t end = rest.find_first_of(" ,\t\n", start);
                if (end == std::string::npos)
                    end = rest.size();
                if (end > start)
                    m_acceptedTypes.push_back(rest.substr(start, end - start));
                start = end + 1;
            }
            break;
        }
        case H_CONTENT_LENGTH:
            m_nContentLength = LeadingNumber(value);
            break;
        case H_CONTENT_TYPE:
            m_strContentType = value;
            break;
        case H_CONNECTION:
            if (EqualsNoCase(value, "Keep-Alive"))
                m_bKeepAlive = 1;
            break;
        case H_HOST: {
            std::string host = value;
            while (!host.empty() && std::isspace(static_cast<unsigned char>(host.back())))
                host.pop_back();
            m_strHost = host;
            break;
        }
        case H_FORWARDED:
            m_strForwardedFor = HopAddress(ForwardedFor(LastElement(value)));
            m_bForwardedHeader = true;
            break;
        case H_X_FORWARDED_FOR:
            // The standard header, when a proxy sends both, is the one read.
            if (!m_bForwardedHeader)
                m_strForwardedFor = HopAddress(LastElement(value));
            break;
        case H_COOKIE:
            // Several Cookie lines are one list.
            m_strCookie += (m_strCookie.empty() ? "" : "; ") + Trimmed(value);
            break;
        case H_ORIGIN:
            m_strOrigin = Trimmed(value);
            break;
        case H_REQUEST:
            break;
        }
        return;
    }
}

int CRequestHeaders::Read(CLineReader& reader) {
    char line[kLineBuffer];
    while (m_nLines < kMaxLines) {
        int n = 0;
        if (!reader.GetLine(line, sizeof line, n) || n == 0)
            break;
        // Zero bytes stay in the line: a request line holding one is refused.
        ParseLine(std::string(line, static_cast<size_t>(n)));
        ++m_nLines;
    }
    return m_nLines;
}
