// SPDX-License-Identifier: MIT
#include "LoginGate.h"

#include "IClock.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>

namespace {

// The name as a line may show it: printable ASCII, the rest as \xHH.
std::string Printable(const std::string& strText) {
    std::string out;
    // The 64-byte cut comes before escaping, so the result can be up to four times as long. A line
    // feed comes out as \x0A, which keeps a name from starting a report line of its own. The
    // backslash is escaped as well, so a name that spells out \x0A shows as \x5Cx0A and can't pass
    // for a real line feed.
    for (const char ch : strText.substr(0, 64)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c >= 0x7f || c == '\\') {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

// Compares ticks across the wrap of the 32-bit counter: 0xFFFFFFF0 is before 0x10, because the
// difference 0xFFFFFFE0 is negative when signed. This holds only while the two are less than 2^31
// ms (about 24 days) apart.
bool Before(uint32_t a, uint32_t b) {
    return static_cast<int32_t>(a - b) < 0;
}

} // namespace

CLoginGate::CLoginGate(IClock& clock, std::string strRealm,
                       std::function<void(const std::string& line)> report)
    : m_clock(clock), m_strRealm(std::move(strRealm)), m_report(std::move(report)) {
    if (sodium_init() < 0)
        std::fill(std::begin(m_key), std::end(m_key), 0);
    else
        randombytes_buf(m_key, sizeof m_key);
}

void CLoginGate::SetUsers(std::shared_ptr<const CUserFile> pUsers) {
    // The swap and the clearing happen under one lock, so no lookup in Decide sees the new users
    // beside logins checked with the old ones. The failure counts stay.
    std::lock_guard lock(m_mutex);
    m_pUsers = std::move(pUsers);
    m_checked.clear();
}

bool CLoginGate::Grants(EUserRole eRole, ENeed eNeed) {
    switch (eNeed) {
    case ENeed::Anyone:
        return true;
    case ENeed::Viewer:
        return eRole == EUserRole::Viewer || eRole == EUserRole::Admin;
    case ENeed::Admin:
        return eRole == EUserRole::Admin;
    case ENeed::Metrics:
        return eRole == EUserRole::Metrics || eRole == EUserRole::Admin;
    }
    // Reached only by a value outside the enumeration, which is refused.
    return false;
}

bool CLoginGate::IsLoopback(const std::string& strAddress) {
    // Compares text only: rfind with position 0 matches at the start alone. The last form is an
    // IPv4 loopback address mapped into IPv6.
    return strAddress.rfind("127.", 0) == 0 || strAddress == "::1" ||
           strAddress.rfind("::ffff:127.", 0) == 0;
}

bool CLoginGate::DecodeBasic(const std::string& strHeader, std::string& strUser,
                             std::string& strPassword) {
    constexpr char kScheme[] = "basic ";
    // sizeof counts the terminating zero, so at least one character must follow "basic ". Only the
    // header's side is lowered, so kScheme itself has to stay in lower case.
    if (strHeader.size() < sizeof kScheme ||
        !std::equal(kScheme, kScheme + sizeof kScheme - 1, strHeader.begin(),
                    [](char a, char b) { return a == std::tolower(static_cast<unsigned char>(b)); }))
        return false;
    const std::string encoded = strHeader.substr(sizeof kScheme - 1);
    std::string decoded(encoded.size(), '\0');
    size_t nDecoded = 0;
    // Base64 turns four characters into at most three bytes, so a buffer of the encoded length is
    // enough. Blanks are skipped, and with no end pointer given, anything left over after the
    // encoded text makes the call fail.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(decoded.data()), decoded.size(),
                          encoded.c_str(), encoded.size(), " ", &nDecoded, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0)
        return false;
    decoded.resize(nDecoded);
    // The first colon divides the two, so a password may contain colons: "ann:a:b" gives the user
    // "ann" and the password "a:b".
    const size_t colon = decoded.find(':');
    if (colon == std::string::npos)
        return false;
    strUser = decoded.substr(0, colon);
    strPassword = decoded.substr(colon + 1);
    sodium_memzero(decoded.data(), decoded.size());
    return true;
}

// A keyed hash of the whole header value, so m_checked can recognise a repeated login without
// keeping the password.
CLoginGate::Digest CLoginGate::DigestOf(const std::string& strHeader) const {
    Digest digest{};
    crypto_generichash(digest.data(), digest.size(),
                       reinterpret_cast<const unsigned char*>(strHeader.data()), strHeader.size(),
                       m_key, sizeof m_key);
    return digest;
}

// The caller holds m_mutex. At the tick nUntil itself a login is checked again.
bool CLoginGate::LockedOut(const std::string& strAddress, uint32_t nNow) {
    const auto it = m_failures.find(strAddress);
    return it != m_failures.end() && Before(nNow, it->second.nUntil);
}

// The caller holds m_mutex. m_failures and m_failureOrder hold the same addresses, and each map
// entry keeps the iterator of its list node, so both must change together.
void CLoginGate::RecordFailure(const std::string& strAddress, uint32_t nNow) {
    auto it = m_failures.find(strAddress);
    if (it == m_failures.end()) {
        if (m_failures.size() >= kMaxAddresses) {
            // The map entry goes first, since its key is read from the list node that is then
            // popped.
            m_failures.erase(m_failureOrder.back());
            m_failureOrder.pop_back();
        }
        m_failureOrder.push_front(strAddress);
        it = m_failures.emplace(strAddress, SFailures{0, 0, m_failureOrder.begin()}).first;
    } else {
        // Moves the node to the front without copying it, and the stored iterator stays valid.
        m_failureOrder.splice(m_failureOrder.begin(), m_failureOrder, it->second.order);
    }
    SFailures& failures = it->second;
    // The cap keeps the shift below at 31 or less. The delays run 1000, 2000, 4000 and so on to
    // 32000 ms at the sixth failure; the seventh would give 64000 and is cut to 60000.
    failures.nCount = std::min<uint32_t>(failures.nCount + 1, 32);
    const uint64_t delay = std::min<uint64_t>(uint64_t{kFirstDelayMs} << (failures.nCount - 1),
                                              kMaxDelayMs);
    failures.nUntil = nNow + static_cast<uint32_t>(delay);
}

// Settles what needs no credentials first, then looks for a remembered login, and hashes the
// password only when there is none. The role is compared with eNeed last, for remembered and fresh
// logins alike.
SAccessVerdict CLoginGate::Decide(const SAccessQuery& query, ENeed eNeed) {
    SAccessVerdict verdict;
    if (eNeed == ENeed::Anyone)
        return verdict;
    if (!query.bSecure && !m_bAllowPlain && !IsLoopback(query.strClientAddress)) {
        verdict.eKind = SAccessVerdict::EKind::UseHttps;
        return verdict;
    }
    // From here every early return asks for a login. A request without credentials does so without
    // counting as a failure.
    verdict.eKind = SAccessVerdict::EKind::AskForLogin;
    verdict.strRealm = m_strRealm;
    if (query.strAuthorization.empty())
        return verdict;

    const uint32_t nNow = m_clock.GetTickCount();
    const Digest digest = DigestOf(query.strAuthorization);
    std::string strUser;
    EUserRole eRole = EUserRole::Viewer;
    bool bKnown = false;
    std::shared_ptr<const CUserFile> pUsers;
    {
        std::lock_guard lock(m_mutex);
        // Comes before the remembered logins, so a waiting address is refused even with the right
        // password. The refusal isn't recorded and doesn't lengthen the wait.
        if (LockedOut(query.strClientAddress, nNow))
            return verdict;
        for (const SChecked& checked : m_checked)
            if (sodium_memcmp(checked.digest.data(), digest.data(), digest.size()) == 0 &&
                Before(nNow, checked.nTick + kCheckedMs)) {
                strUser = checked.strUser;
                eRole = checked.eRole;
                bKnown = true;
            }
        // The copy keeps this users object alive for Verify after the lock is released, even if
        // SetUsers replaces it meanwhile.
        pUsers = m_pUsers;
    }
    if (!bKnown) {
        std::string strPassword;
        const bool bDecoded = DecodeBasic(query.strAuthorization, strUser, strPassword);
        // Hashing takes a while and much memory: outside the lock.
        const bool bGood = bDecoded && pUsers && CUserFile::IsValidName(strUser) &&
                           pUsers->Verify(strUser, strPassword, eRole);
        sodium_memzero(strPassword.data(), strPassword.size());
        std::lock_guard lock(m_mutex);
        if (!bGood) {
            RecordFailure(query.strClientAddress, nNow);
            // Called with m_mutex held, so report must not call Decide or SetUsers on this gate.
            if (m_report)
                m_report(bDecoded ? "Web: the login as " + Printable(strUser) + " from " +
                                        query.strClientAddress + " failed"
                                  : "Web: a malformed login from " + query.strClientAddress +
                                        " was refused");
            return verdict;
        }
        // The password was checked against users no longer in force. The client is asked again,
        // and no failure is counted.
        if (pUsers != m_pUsers) // the users changed meanwhile
            return verdict;
        if (m_checked.size() >= kMaxChecked)
            m_checked.erase(std::min_element(
                m_checked.begin(), m_checked.end(), [&](const SChecked& a, const SChecked& b) {
                    // Measured from nNow, the oldest entry has the smallest value even across a
                    // wrap: with nNow 1000, ticks 400 and 900 give -600 and -100, and the first
                    // goes.
                    return static_cast<int32_t>(a.nTick - nNow) <
                           static_cast<int32_t>(b.nTick - nNow);
                }));
        m_checked.push_back({digest, strUser, eRole, nNow});
    }
    {
        // A login that worked starts the address's count afresh.
        std::lock_guard lock(m_mutex);
        const auto it = m_failures.find(query.strClientAddress);
        if (it != m_failures.end()) {
            // The list node goes first, because its iterator is stored in the map entry erased
            // next.
            m_failureOrder.erase(it->second.order);
            m_failures.erase(it);
        }
    }
    // A valid login without the needed role gets the login question again, but isn't recorded as a
    // failure.
    if (!Grants(eRole, eNeed))
        return verdict;
    verdict.eKind = SAccessVerdict::EKind::Allow;
    verdict.strUser = strUser;
    return verdict;
}
