// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlSessions.h"

#include "IClock.h"

#include <algorithm>
#include <sodium.h>
#include <stdexcept>

namespace {

// The 16 random bytes become 32 hex digits, so the result can stand in a cookie or a form field
// without escaping.
std::string RandomHex() {
    unsigned char bytes[16];
    randombytes_buf(bytes, sizeof bytes);
    // sodium_bin2hex also writes a closing zero, hence 33 characters for 16 bytes.
    char text[sizeof bytes * 2 + 1];
    sodium_bin2hex(text, sizeof text, bytes, sizeof bytes);
    return text;
}

// Compared in a time that does not tell where they differ.
bool SameSecret(const std::string& a, const std::string& b) {
    // sodium_memcmp takes one length for both sides, so the sizes must match first. Two empty
    // strings do not match, which keeps an absent cookie or token from passing as equal.
    return a.size() == b.size() && !a.empty() && sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string Trimmed(const std::string& s) {
    const size_t start = s.find_first_not_of(" \t");
    if (start == std::string::npos)
        return {};
    // For " a b" and a tab, start is 1 and the last kept position 3, which gives "a b".
    return s.substr(start, s.find_last_not_of(" \t") - start + 1);
}

// Changes ASCII letters only, whatever the locale.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// "host[:port]" of an http or https URL; empty when it is neither.
std::string Authority(const std::string& strUrl) {
    const std::string url = Lower(Trimmed(strUrl));
    size_t start = 0;
    if (url.rfind("http://", 0) == 0)
        start = 7;
    else if (url.rfind("https://", 0) == 0)
        start = 8;
    else
        return {};
    const size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

const char* CControlSessions::VerdictText(EVerdict eVerdict) {
    switch (eVerdict) {
    case EVerdict::Valid:
        return "valid";
    case EVerdict::NoSession:
        return "no session";
    case EVerdict::Expired:
        return "the session has expired";
    case EVerdict::OtherUser:
        return "the session belongs to another user";
    case EVerdict::OtherProfile:
        return "the session belongs to another profile";
    case EVerdict::BadToken:
        return "the form token is missing or not this session's";
    case EVerdict::ForeignOrigin:
        return "the request came from a page of another site";
    }
    return "";
}

// libsodium must be initialized before the first random id is drawn. A repeated sodium_init
// returns 1, so only a negative result is a failure.
CControlSessions::CControlSessions(IClock& clock) : m_clock(clock) {
    if (sodium_init() < 0)
        throw std::runtime_error("libsodium cannot start");
}

CControlSessions::SSession CControlSessions::Open(const std::string& strUser,
                                                  const std::string& strProfile) {
    // The time is read under the lock, so that no entry was used later
    // than it: an earlier reading would make a fresh session look idle
    // for days in the unsigned differences below.
    std::lock_guard lock(m_mutex);
    const uint32_t nNow = m_clock.GetTickCount();
    SEntry entry{{RandomHex(), RandomHex(), strUser, strProfile}, nNow, nNow};
    // Expired entries go first, so they do not count towards the limit below. The unsigned
    // difference survives a tick wrap: used at 0xFFFFFF00 and now 0x100 gives 512 ms.
    std::erase_if(m_entries, [nNow](const SEntry& e) {
        return nNow - e.nUsed >= kIdleMs || nNow - e.nOpened >= kLifetimeMs;
    });
    // The order is by idle time, longest first: of 5000 ms and 200 ms the "minimum" is the entry
    // idle for 5000. One leaves before one is added, so the list stays within kMaxSessions.
    if (m_entries.size() >= kMaxSessions)
        m_entries.erase(std::min_element(
            m_entries.begin(), m_entries.end(),
            [nNow](const SEntry& a, const SEntry& b) { return nNow - a.nUsed > nNow - b.nUsed; }));
    m_entries.push_back(entry);
    return entry.session;
}

// The caller must hold m_mutex, and the pointer is good only until m_entries changes. bExpired
// tells the two null results apart.
CControlSessions::SEntry* CControlSessions::Lookup(const std::string& strId, uint32_t nNow,
                                                   bool& bExpired) {
    bExpired = false;
    const auto it = std::find_if(m_entries.begin(), m_entries.end(), [&](const SEntry& e) {
        return SameSecret(e.session.strId, strId);
    });
    if (it == m_entries.end())
        return nullptr;
    if (nNow - it->nUsed >= kIdleMs || nNow - it->nOpened >= kLifetimeMs) {
        bExpired = true;
        // Once erased, the same cookie gets NoSession on the next request; Expired is reported
        // once.
        m_entries.erase(it);
        return nullptr;
    }
    return &*it;
}

CControlSessions::EVerdict CControlSessions::Find(const std::string& strCookieHeader,
                                                  const std::string& strUser,
                                                  const std::string& strProfile,
                                                  SSession* pSession) {
    const std::string id = CookieValue(strCookieHeader, kCookieName);
    if (id.empty())
        return EVerdict::NoSession;
    std::lock_guard lock(m_mutex);
    const uint32_t nNow = m_clock.GetTickCount();
    bool bExpired = false;
    SEntry* pEntry = Lookup(id, nNow, bExpired);
    if (!pEntry)
        return bExpired ? EVerdict::Expired : EVerdict::NoSession;
    // A request for another user or profile leaves the session in place and does not extend its
    // idle time.
    if (pEntry->session.strUser != strUser)
        return EVerdict::OtherUser;
    if (pEntry->session.strProfile != strProfile)
        return EVerdict::OtherProfile;
    // Only the idle time starts again; nOpened stays, so steady use cannot carry a session past
    // kLifetimeMs.
    pEntry->nUsed = nNow;
    if (pSession)
        *pSession = pEntry->session;
    return EVerdict::Valid;
}

CControlSessions::EVerdict
CControlSessions::CheckPost(const std::string& strCookieHeader, const std::string& strOrigin,
                            const std::string& strReferer, const std::string& strHost,
                            const std::string& strToken, const std::string& strUser,
                            const std::string& strProfile) {
    // Checked before Find, so a post from a foreign page does not renew the session's idle time.
    if (!SameOrigin(strOrigin, strReferer, strHost))
        return EVerdict::ForeignOrigin;
    SSession session;
    const EVerdict eVerdict = Find(strCookieHeader, strUser, strProfile, &session);
    if (eVerdict != EVerdict::Valid)
        return eVerdict;
    return SameSecret(session.strToken, strToken) ? EVerdict::Valid : EVerdict::BadToken;
}

// Without the cookie the id is empty, which SameSecret matches to no entry, so nothing is removed.
void CControlSessions::Close(const std::string& strCookieHeader) {
    const std::string id = CookieValue(strCookieHeader, kCookieName);
    std::lock_guard lock(m_mutex);
    std::erase_if(m_entries, [&](const SEntry& e) { return SameSecret(e.session.strId, id); });
}

std::string CControlSessions::CookieValue(const std::string& strCookieHeader,
                                          const std::string& strName) {
    size_t start = 0;
    while (start < strCookieHeader.size()) {
        size_t end = strCookieHeader.find(';', start);
        if (end == std::string::npos)
            end = strCookieHeader.size();
        const std::string pair = Trimmed(strCookieHeader.substr(start, end - start));
        // Splits at the first equals sign, so a value may contain more of them. If a name occurs
        // twice, the first one counts.
        const size_t eq = pair.find('=');
        if (eq != std::string::npos && Trimmed(pair.substr(0, eq)) == strName)
            return Trimmed(pair.substr(eq + 1));
        // After the last pair this lies past the end of the header, which ends the loop.
        start = end + 1;
    }
    return {};
}

bool CControlSessions::SameOrigin(const std::string& strOrigin, const std::string& strReferer,
                                  const std::string& strHost) {
    const std::string host = Lower(Trimmed(strHost));
    if (host.empty())
        return false;
    // The Origin decides when the browser sent one; the Referer stands in
    // for browsers that send none.
    const std::string& source = Trimmed(strOrigin).empty() ? strReferer : strOrigin;
    const std::string authority = Authority(source);
    return !authority.empty() && authority == host;
}

std::string CControlSessions::SetCookieValue(const SSession& session, bool bSecure) {
    // The path matches the control page's root, so the browser sends the cookie only there. No
    // lifetime is given, since the expiry is kept on the server. Secure is left out for plain
    // HTTP, where a browser would not send such a cookie back.
    return std::string(kCookieName) + "=" + session.strId + "; Path=/~control/; HttpOnly; " +
           "SameSite=Strict" + (bSecure ? "; Secure" : "");
}
