// SPDX-License-Identifier: MIT
// HTTP Basic logins against a users file, for a host's access gate: who a
// request's Authorization header names, whether that user may have what is
// asked, and a growing delay for an address whose logins fail.
#pragma once

#include "UserFile.h"
#include "netlume/AccessGate.h"

#include <array>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class IClock;

class CLoginGate {
public:
    // Viewer: a viewer or an admin; Admin: an admin; Metrics: an admin or a
    // metrics user.
    enum class ENeed { Anyone, Viewer, Admin, Metrics };

    // Failed logins are reported through report (the user name escaped; the
    // password never), on the connection's thread.
    CLoginGate(IClock& clock, std::string strRealm,
               std::function<void(const std::string& line)> report = {});

    // The users now in force (at start and after a reload); logins checked
    // with the old ones are forgotten.
    void SetUsers(std::shared_ptr<const CUserFile> pUsers);
    // Credentials over a plain connection from elsewhere than this machine.
    void SetAllowPlainLogin(bool bAllow) { m_bAllowPlain = bAllow; }

    // The verdict for a request whose route needs eNeed.
    SAccessVerdict Decide(const SAccessQuery& query, ENeed eNeed);

    // An address whose login failed waits this long before it may try again,
    // doubling with each failure up to the maximum.
    static constexpr uint32_t kFirstDelayMs = 1000;
    static constexpr uint32_t kMaxDelayMs = 60000;
    // Addresses remembered at most (the least recently failing one goes).
    static constexpr size_t kMaxAddresses = 4096;
    // Logins remembered as checked, and for how long.
    static constexpr size_t kMaxChecked = 64;
    static constexpr uint32_t kCheckedMs = 5 * 60 * 1000;

    static bool IsLoopback(const std::string& strAddress);
    static bool Grants(EUserRole eRole, ENeed eNeed);
    // "user:password" of a Basic header value; false when it is not one.
    static bool DecodeBasic(const std::string& strHeader, std::string& strUser,
                            std::string& strPassword);

private:
    using Digest = std::array<unsigned char, 32>;
    struct SChecked {
        Digest digest;
        std::string strUser;
        EUserRole eRole;
        uint32_t nTick;
    };
    struct SFailures {
        uint32_t nCount = 0;
        uint32_t nUntil = 0; // tick before which no login is checked
        std::list<std::string>::iterator order;
    };

    bool LockedOut(const std::string& strAddress, uint32_t nNow);
    void RecordFailure(const std::string& strAddress, uint32_t nNow);
    Digest DigestOf(const std::string& strHeader) const;

    IClock& m_clock;
    std::string m_strRealm;
    std::function<void(const std::string&)> m_report;
    bool m_bAllowPlain = false;
    unsigned char m_key[32];

    std::mutex m_mutex;
    std::shared_ptr<const CUserFile> m_pUsers;
    std::vector<SChecked> m_checked;
    std::unordered_map<std::string, SFailures> m_failures;
    std::list<std::string> m_failureOrder; // most recent first
};
