// SPDX-License-Identifier: GPL-3.0-or-later
// The sessions of the web control page. A session begins when an admin who
// logged in opens the page: a random cookie value names it, and it carries a
// token of its own that every POST must bring back. A session belongs to one
// user and one profile, ends after a while without use and after a fixed
// time in any case. The rules for a POST (its Origin, its cookie, its token)
// are decided here, apart from the connection.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class IClock;

class CControlSessions {
public:
    static constexpr const char* kCookieName = "pictova_control";
    static constexpr uint32_t kIdleMs = 15 * 60 * 1000;
    static constexpr uint32_t kLifetimeMs = 12 * 60 * 60 * 1000;
    // Sessions kept at most: a new one beyond it ends the least recently used.
    static constexpr size_t kMaxSessions = 32;

    enum class EVerdict {
        Valid,
        NoSession,     // no cookie, or one no session has
        Expired,       // idle too long, or past its lifetime
        OtherUser,     // the session was opened by another user
        OtherProfile,  // the session was opened for another profile
        BadToken,      // a POST without the session's token, or with another's
        ForeignOrigin, // a POST whose Origin (or Referer) is not this server
    };
    static const char* VerdictText(EVerdict eVerdict);

    struct SSession {
        std::string strId;    // the cookie value: 128 random bits, hex
        std::string strToken; // the form token: 128 random bits, hex
        std::string strUser;
        std::string strProfile;
    };

    explicit CControlSessions(IClock& clock);

    // A new session for the user on the profile.
    SSession Open(const std::string& strUser, const std::string& strProfile);
    // The session a request's Cookie header names, for this user and
    // profile; its last use becomes now when Valid.
    EVerdict Find(const std::string& strCookieHeader, const std::string& strUser,
                  const std::string& strProfile, SSession* pSession = nullptr);
    // A POST: the same, then its origin and token.
    EVerdict CheckPost(const std::string& strCookieHeader, const std::string& strOrigin,
                       const std::string& strReferer, const std::string& strHost,
                       const std::string& strToken, const std::string& strUser,
                       const std::string& strProfile);
    // The session's end (the page's "Log out").
    void Close(const std::string& strCookieHeader);

    // The value of the cookie named strName in a Cookie header; empty when none.
    static std::string CookieValue(const std::string& strCookieHeader, const std::string& strName);
    // Whether the request came from a page of this server: its Origin's host
    // and port (else its Referer's) are the Host it was sent to. Neither
    // header, or "null", is not this server.
    static bool SameOrigin(const std::string& strOrigin, const std::string& strReferer,
                           const std::string& strHost);
    // The Set-Cookie value that gives a browser the session.
    static std::string SetCookieValue(const SSession& session, bool bSecure);

private:
    struct SEntry {
        SSession session;
        uint32_t nOpened;
        uint32_t nUsed;
    };
    // The entry of a cookie value, null when none; expired ones are removed.
    SEntry* Lookup(const std::string& strId, uint32_t nNow, bool& bExpired);

    IClock& m_clock;
    std::mutex m_mutex;
    std::vector<SEntry> m_entries;
};
