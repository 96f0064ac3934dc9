// SPDX-License-Identifier: GPL-3.0-or-later
// A network camera's address as the Device setting gives it: a snapshot URL
// (http://, https://) or an MJPEG stream (mjpeg+http://, mjpeg+https://).
// Lines and descriptions show it without a login written into it and
// without its query, where many cameras take their password.
#pragma once

#include <string>

class CCameraUrl {
public:
    // False for anything but those four forms with a host.
    static bool Parse(const std::string& spec, CCameraUrl& url);

    bool IsStream() const { return m_bStream; }
    // A login is written into the URL (user@ or user:password@).
    bool HasLogin() const { return m_bLogin; }
    // What libcurl fetches: the http(s) URL, login and query as written.
    const std::string& FetchUrl() const { return m_strFetch; }
    // "http" or "https", as written.
    std::string FetchScheme() const { return m_strFetch.substr(0, m_strFetch.find(':')); }
    // The setting as lines show it: "mjpeg+http://cam:8080/video?..." for
    // "mjpeg+http://admin:secret@cam:8080/video?pwd=secret".
    const std::string& Shown() const { return m_strShown; }
    // Any Device text as a line may show it, a mistyped one too: after a
    // "scheme://" no login and no query.
    static std::string ShownText(const std::string& text);

private:
    bool m_bStream = false;
    bool m_bLogin = false;
    std::string m_strFetch;
    std::string m_strShown;
};
