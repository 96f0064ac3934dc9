// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraUrl.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {

// Takes a camera address apart into the URL to fetch, which keeps any login, and a text to show,
// which has neither login nor query. Parse demands an http or https address and writes its result
// only after the last check, so a refused address leaves the caller's object as it was. ShownText
// makes a similar cut in text that need not be a camera address, and refuses nothing.
constexpr const char* kStreamPrefix = "mjpeg+";

bool HasPrefixNoCase(const std::string& s, size_t at, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() >= at + n && strncasecmp(s.c_str() + at, prefix, n) == 0;
}

} // namespace

bool CCameraUrl::Parse(const std::string& spec, CCameraUrl& url) {
    const bool bStream = HasPrefixNoCase(spec, 0, kStreamPrefix);
    const size_t nScheme = bStream ? std::strlen(kStreamPrefix) : 0;
    size_t nAuthority;
    if (HasPrefixNoCase(spec, nScheme, "http://"))
        nAuthority = nScheme + 7;
    else if (HasPrefixNoCase(spec, nScheme, "https://"))
        nAuthority = nScheme + 8;
    else
        return false;
    // Blanks and control bytes are no part of a URL (and never reach a line).
    if (std::any_of(spec.begin(), spec.end(),
                    [](char c) { return static_cast<unsigned char>(c) <= ' ' || c == 0x7f; }))
        return false;
    const size_t nAuthorityEnd = std::min(spec.find_first_of("/?#", nAuthority), spec.size());
    const std::string authority = spec.substr(nAuthority, nAuthorityEnd - nAuthority);
    // The last '@' divides login from host, so a password that contains one is cut off whole:
    // "u:p@q@cam" leaves "cam".
    const size_t nAt = authority.rfind('@');
    const std::string hostPort = nAt == std::string::npos ? authority : authority.substr(nAt + 1);
    if (hostPort.empty() || hostPort[0] == ':')
        return false;

    const size_t nQuery = spec.find_first_of("?#", nAuthorityEnd);
    std::string shown = spec.substr(0, nAuthority) + hostPort +
                        spec.substr(nAuthorityEnd, std::min(nQuery, spec.size()) - nAuthorityEnd);
    if (nQuery != std::string::npos && spec[nQuery] == '?')
        shown += "?...";

    url.m_bStream = bStream;
    url.m_bLogin = nAt != std::string::npos;
    url.m_strFetch = spec.substr(nScheme);
    url.m_strShown = std::move(shown);
    return true;
}

// Text without "://" comes back unchanged.
std::string CCameraUrl::ShownText(const std::string& text) {
    const size_t nScheme = text.find("://");
    if (nScheme == std::string::npos)
        return text;
    const size_t nAuthority = nScheme + 3;
    const size_t nPathAt = text.find_first_of("/?#", nAuthority);
    // Without a path nPathAt is npos, and the difference is still far longer than the text, so
    // substr takes everything to the end.
    const std::string authority = text.substr(nAuthority, nPathAt - nAuthority);
    const size_t nAt = authority.rfind('@');
    std::string shown = text.substr(0, nAuthority) +
                        (nAt == std::string::npos ? authority : authority.substr(nAt + 1));
    if (nPathAt != std::string::npos) {
        const std::string rest = text.substr(nPathAt);
        const size_t nQuery = rest.find_first_of("?#");
        shown += nQuery == std::string::npos ? rest : rest.substr(0, nQuery) + "?...";
    }
    return shown;
}
