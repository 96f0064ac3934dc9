// SPDX-License-Identifier: GPL-3.0-or-later
#include "RtspAddress.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

// Splits a camera URL into transport, login, and host with path, and puts it together again in two
// forms. Parse fills a fresh address, SetCredentials may then replace the login, and OpenUrl joins
// login and host for the connection. The text for status lines is built once in Parse from the
// part behind the login, so a later SetCredentials cannot get into it.
constexpr const char* kTcpScheme = "rtsp://";
constexpr const char* kUdpScheme = "rtsp+udp://";

// A string shorter than the prefix differs at its terminator, so it does not match.
bool HasPrefixNoCase(const std::string& s, const char* prefix) {
    return strncasecmp(s.c_str(), prefix, std::strlen(prefix)) == 0;
}

// RFC 3986 userinfo: unreserved and sub-delims stay, the rest is %XX.
std::string EncodeUserInfoPart(const std::string& text) {
    // '@', ':' and '/' are not in this list because they would end the userinfo or split it: "p@s"
    // becomes "p%40s".
    static const char* const kKeep = "-._~!$&'()*+,;=";
    std::string out;
    for (const unsigned char c : text) {
        if (std::isalnum(c) || std::strchr(kKeep, c)) {
            out += static_cast<char>(c);
        } else {
            static const char* const kHex = "0123456789ABCDEF";
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

} // namespace

bool CRtspAddress::IsRtsp(const std::string& spec) {
    return HasPrefixNoCase(spec, kTcpScheme) || HasPrefixNoCase(spec, kUdpScheme);
}

// On failure the address may be partly filled and only the reason counts.
bool CRtspAddress::Parse(const std::string& spec, CRtspAddress& address, std::string& reason) {
    address = CRtspAddress();
    std::string scheme;
    if (HasPrefixNoCase(spec, kUdpScheme)) {
        address.m_transport = Transport::Udp;
        scheme = spec.substr(0, std::strlen(kUdpScheme));
    } else if (HasPrefixNoCase(spec, kTcpScheme)) {
        scheme = spec.substr(0, std::strlen(kTcpScheme));
    } else {
        reason = "not an rtsp:// or rtsp+udp:// URL";
        return false;
    }
    const std::string rest = spec.substr(scheme.size());
    if (rest.find_first_of(" \t\r\n") != std::string::npos) {
        reason = "the URL holds a space or a line break";
        return false;
    }
    // Without a delimiter the authority is the whole rest. In "u:p@w@cam:554/live?x=1" it ends at
    // 13 and the last '@' before that is at 5, so the login is "u:p@w" and the host "cam:554". An
    // '@' in the path is not looked at.
    const size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
    // The last '@' of the authority ends the userinfo: a password may hold one.
    const size_t at = rest.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    const bool hasUserInfo = at != std::string::npos && at < authorityEnd;
    const size_t hostStart = hasUserInfo ? at + 1 : 0;
    const std::string host = rest.substr(hostStart, authorityEnd - hostStart);
    if (host.empty() || host[0] == ':') {
        reason = "the URL names no host";
        return false;
    }
    if (hasUserInfo)
        address.m_strUserInfo = rest.substr(0, at);
    address.m_strHostAndPath = rest.substr(hostStart);
    // Many cameras take their login in the query: lines leave it out.
    const size_t query = address.m_strHostAndPath.find('?');
    address.m_strShown = scheme + address.m_strHostAndPath.substr(0, query);
    if (query != std::string::npos)
        address.m_strShown += "?...";
    return true;
}

void CRtspAddress::SetCredentials(const std::string& user, const std::string& password) {
    if (user.empty())
        return;
    // User and password are replaced together, so the URL's password is not sent with another
    // user.
    m_strUserInfo = EncodeUserInfoPart(user);
    if (!password.empty())
        m_strUserInfo += ":" + EncodeUserInfoPart(password);
}

std::string CRtspAddress::OpenUrl() const {
    std::string url = kTcpScheme;
    if (!m_strUserInfo.empty())
        url += m_strUserInfo + "@";
    return url + m_strHostAndPath;
}
