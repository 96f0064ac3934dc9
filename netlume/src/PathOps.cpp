// SPDX-License-Identifier: MIT
#include "PathOps.h"

#include <arpa/inet.h>
#include <cctype>
#include <cstdlib>
#include <cstring>

// Small helpers for delimited text, paths and host names that work on their arguments alone.
// GetField returns a field counted from 1, or an empty string when there is none. The path
// functions join names and take paths apart as plain text, without looking at the file system.
// RedirectAuthority builds the host and port of a redirect, and uses the request's Host header
// only if SplitHost and its checks accept it.
std::string GetField(const std::string& strText, int nField, char cDelimiter) {
    if (nField < 1)
        return {};
    size_t start = 0;
    for (int i = 1; i < nField; ++i) {
        size_t next = strText.find(cDelimiter, start);
        // A delimiter as the very last character belongs to the last field.
        if (next == std::string::npos || next + 1 >= strText.size())
            return {};
        start = next + 1;
    }
    size_t end = strText.find(cDelimiter, start);
    // A closing delimiter stays in the last field: field 2 of "a,b," is "b,", and there is no
    // field 3.
    if (end == std::string::npos || end + 1 == strText.size())
        return strText.substr(start);
    return strText.substr(start, end - start);
}

// Leaves exactly one slash at the seam: "/srv/" and "/cgi" give "/srv/cgi". An empty path still
// gets one, so "a" becomes "/a".
std::string AppendWithSeparator(const std::string& strPath, const std::string& strName) {
    if (strName.empty())
        return strPath;
    const bool bPathEnds = !strPath.empty() && strPath.back() == '/';
    const bool bNameStarts = strName.front() == '/';
    if (bPathEnds && bNameStarts)
        return strPath + strName.substr(1);
    if (bPathEnds || bNameStarts)
        return strPath + strName;
    return strPath + "/" + strName;
}

// Also accepts a backslash as separator and, unlike AppendWithSeparator, keeps both when each side
// has one: "a/" and "/b" give "a//b".
std::string JoinPath(const std::string& strPath, const std::string& strName) {
    if (strName.empty())
        return strPath;
    auto isSep = [](char c) { return c == '/' || c == '\\'; };
    if ((!strPath.empty() && isSep(strPath.back())) || isSep(strName.front()))
        return strPath + strName;
    return strPath + "/" + strName;
}

std::string LastComponent(const std::string& strPath) {
    size_t slash = strPath.find_last_of('/');
    return slash == std::string::npos ? strPath : strPath.substr(slash + 1);
}

// Looks only at the last component, so the dot in "/a.d/readme" does not count and the result is
// empty.
std::string PathExtension(const std::string& strPath) {
    std::string name = LastComponent(strPath);
    size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string ToLower(std::string str) {
    // The cast to unsigned char is required: std::tolower is undefined for negative values other
    // than EOF.
    for (char& c : str)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return str;
}

bool EqualsNoCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

bool StartsWithNoCase(const std::string& strText, const char* pPrefix) {
    return strncasecmp(strText.c_str(), pPrefix, std::strlen(pPrefix)) == 0;
}

namespace {
// Accepts labels of 1 to 63 letters, digits and inner hyphens, up to 253 characters in all. A
// single closing dot passes, as in "example.com.".
bool IsHostName(const std::string& str) {
    if (str.empty() || str.size() > 253)
        return false;
    size_t label = 0;
    for (size_t i = 0; i < str.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(str[i]);
        if (c == '.') {
            // An empty label is caught first, so str[i - 1] is never read at index 0.
            if (label == 0 || str[i - 1] == '-')
                return false;
            label = 0;
            continue;
        }
        if (!std::isalnum(c) && !(c == '-' && label > 0))
            return false;
        if (++label > 63)
            return false;
    }
    return str.back() != '-';
}

bool IsIPv6Literal(const std::string& str) {
    in6_addr addr{};
    return inet_pton(AF_INET6, str.c_str(), &addr) == 1;
}

bool IsPort(const std::string& str) {
    // The limit of five digits also keeps the conversion below from overflowing.
    if (str.empty() || str.size() > 5)
        return false;
    for (char c : str)
        if (!std::isdigit(static_cast<unsigned char>(c)))
            return false;
    const long n = std::strtol(str.c_str(), nullptr, 10);
    return n >= 1 && n <= 65535;
}

// Splits a Host value into the host as written and its port; false for
// anything but host, IPv4 or [IPv6], with an optional ":port".
bool SplitHost(const std::string& strValue, std::string& strHost, std::string& strPort) {
    std::string rest;
    if (!strValue.empty() && strValue[0] == '[') {
        const size_t close = strValue.find(']');
        // "[::1]:8080" leaves "[::1]" as the host, brackets included, and ":8080" as the rest.
        if (close == std::string::npos || !IsIPv6Literal(strValue.substr(1, close - 1)))
            return false;
        strHost = strValue.substr(0, close + 1);
        rest = strValue.substr(close + 1);
    } else {
        const size_t colon = strValue.find(':');
        strHost = strValue.substr(0, colon);
        if (!IsHostName(strHost))
            return false;
        rest = colon == std::string::npos ? "" : strValue.substr(colon);
    }
    if (rest.empty()) {
        strPort.clear();
        return true;
    }
    // A colon without digits is refused, because IsPort rejects the empty string.
    strPort = rest.substr(1);
    return rest[0] == ':' && IsPort(strPort);
}
} // namespace

std::string RedirectAuthority(const std::string& strHostHeader, const std::string& strServerName,
                              int nPort, bool bPortAlways) {
    std::string host;
    std::string port;
    if (!strHostHeader.empty() && SplitHost(strHostHeader, host, port))
        return strHostHeader;
    if (bPortAlways || nPort != 80)
        return strServerName + ":" + std::to_string(nPort);
    return strServerName;
}

std::string SecureAuthority(const std::string& strHostHeader, const std::string& strServerName,
                            int nHttpsPort) {
    std::string host;
    std::string port;
    const std::string suffix = nHttpsPort == 443 ? "" : ":" + std::to_string(nHttpsPort);
    if (!strHostHeader.empty() && SplitHost(strHostHeader, host, port))
        return port.empty() ? host : host + suffix;
    return strServerName + suffix;
}
