// SPDX-License-Identifier: GPL-3.0-or-later
// An RTSP camera's address as the Device setting gives it:
// rtsp://[user[:password]@]host[:port]/path (interleaved over the RTSP
// connection, TCP) or rtsp+udp://... (RTP over UDP). The credentials are
// kept apart from the address shown, so no status line can carry them.
#pragma once

#include <string>

class CRtspAddress {
public:
    enum class Transport { Tcp, Udp };

    // True when the Device value names an RTSP camera (rtsp:// or rtsp+udp://, any case).
    static bool IsRtsp(const std::string& spec);
    // False, with the reason, for anything but an rtsp:// or rtsp+udp:// URL with a host.
    static bool Parse(const std::string& spec, CRtspAddress& address, std::string& reason);

    // The login of the settings (User, Pwd): it takes the place of one
    // written into the URL; an empty user leaves the URL's.
    void SetCredentials(const std::string& user, const std::string& password);

    Transport GetTransport() const { return m_transport; }
    bool HasCredentials() const { return !m_strUserInfo.empty(); }
    // What libavformat opens: rtsp://, the credentials percent-encoded.
    std::string OpenUrl() const;
    // The URL for status lines: the scheme as written, no credentials, and
    // "?..." for a query.
    const std::string& Shown() const { return m_strShown; }

private:
    Transport m_transport = Transport::Tcp;
    std::string m_strHostAndPath; // host[:port]/path?query
    std::string m_strUserInfo;    // user[:password], percent-encoded
    std::string m_strShown;
};
