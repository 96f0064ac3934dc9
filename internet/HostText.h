// SPDX-License-Identifier: GPL-3.0-or-later
// Small checks on the host and path texts of the upload settings, shared by
// the FTP and the object-store transfers.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <strings.h>

// s begins with prefix, compared without regard to case ("FTPS://" too).
inline bool StartsWithNoCase(const std::string& s, const char* prefix) {
    const size_t n = std::strlen(prefix);
    return s.size() >= n && strncasecmp(s.c_str(), prefix, n) == 0;
}

// A control character would end or split a line of the protocol.
inline bool HasControlChar(const std::string& s) {
    return std::any_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}
