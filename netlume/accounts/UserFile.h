// SPDX-License-Identifier: MIT
// The users of a server and their roles, in a file of their own: one line
// "NAME:ROLE:HASH" per user, the hash libsodium's crypto_pwhash_str
// (Argon2id) of the password. The file is the owner's alone (mode 0600);
// one that others may read is refused, like a key would be.
#pragma once

#include <string>
#include <vector>

// A metrics user (a scraper's account) may read the metrics and nothing else.
enum class EUserRole { Viewer, Admin, Metrics };

struct SUser {
    std::string strName;
    EUserRole eRole = EUserRole::Viewer;
    std::string strHash;
};

class CUserFile {
public:
    // "viewer" / "admin" / "metrics"; false for anything else.
    static bool ParseRole(const std::string& strText, EUserRole& eRole);
    static const char* RoleName(EUserRole eRole);
    // A name is 1 to 64 bytes, none of them a control byte, a ':' or a blank.
    static bool IsValidName(const std::string& strName);

    // Reads the file. A missing file is no users, not an error. False, with
    // the reason in strError, when it cannot be read, is not the owner's
    // alone, or holds a line that is not a user.
    bool Load(const std::string& strPath, std::string& strError);
    // Writes the file through a temporary one and a rename, mode 0600.
    bool Save(const std::string& strPath, std::string& strError) const;

    // False when the name is taken or not valid, or hashing failed.
    bool Add(const std::string& strName, EUserRole eRole, const std::string& strPassword,
             std::string& strError);
    bool Remove(const std::string& strName);
    const std::vector<SUser>& Users() const { return m_users; }
    bool Empty() const { return m_users.empty(); }

    // The user's role when the password is theirs. An unknown name costs the
    // same as a wrong password, so the time does not tell which it was.
    bool Verify(const std::string& strName, const std::string& strPassword,
                EUserRole& eRole) const;

private:
    std::vector<SUser> m_users;
};
