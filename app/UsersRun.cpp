// SPDX-License-Identifier: GPL-3.0-or-later
#include "UsersRun.h"

#include "PasswordPrompt.h"
#include "PathUtil.h"
#include "ProgramDirectory.h"
#include "UserFile.h"

#include <cstdio>

// Lists, adds or removes web server users in one pass: RunUsers resolves the program directory,
// loads the users file found there, applies the command in memory and saves the result to the same
// path. Listing returns before the save, and a failed step returns 1 without reaching it.
std::string UsersFilePath(const std::string& strProgramDir) {
    return JoinPath(strProgramDir, "users");
}

int RunUsers(const CAppOptions& options) {
    std::string error;
    const std::string strDir = ResolveProgramDirectory(options.strHome, &error);
    if (!error.empty()) {
        std::fprintf(stderr, "pictova: cannot use the program directory %s: %s\n", strDir.c_str(),
                     error.c_str());
        return 1;
    }
    const std::string strPath = UsersFilePath(strDir);
    CUserFile users;
    // Loaded for every command, since adding and removing change the existing set, which is then
    // written back whole.
    if (!users.Load(strPath, error)) {
        std::fprintf(stderr, "pictova: %s\n", error.c_str());
        return 1;
    }
    switch (options.mode) {
    case CAppOptions::Mode::ListUsers:
        for (const SUser& user : users.Users())
            std::printf("%s %s\n", user.strName.c_str(), CUserFile::RoleName(user.eRole));
        return 0;
    case CAppOptions::Mode::RemoveUser:
        if (!users.Remove(options.strUser)) {
            std::fprintf(stderr, "pictova: there is no user %s\n", options.strUser.c_str());
            return 1;
        }
        break;
    case CAppOptions::Mode::AddUser: {
        EUserRole eRole = EUserRole::Viewer;
        CUserFile::ParseRole(options.strRole, eRole);
        // Checked before the prompt, so nobody types a password for a name that will be refused.
        if (!CUserFile::IsValidName(options.strUser)) {
            std::fprintf(stderr, "pictova: a user name is 1 to 64 characters without blanks, "
                                 "control characters or ':'\n");
            return 1;
        }
        std::string password;
        const bool bRead = ReadNewPassword(options.strUser, password, error);
        // Add is skipped when reading the password failed, so error still holds the reason from
        // the prompt.
        const bool bAdded = bRead && users.Add(options.strUser, eRole, password, error);
        // Placed ahead of the test of bAdded, so that failure and success both pass through it.
        std::fill(password.begin(), password.end(), '\0');
        if (!bAdded) {
            std::fprintf(stderr, "pictova: %s\n", error.c_str());
            return 1;
        }
        break;
    }
    default:
        return 1;
    }
    // Reached only after a successful add or remove; until here the change exists in memory alone.
    if (!users.Save(strPath, error)) {
        std::fprintf(stderr, "pictova: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s %s in %s\n", options.strUser.c_str(),
                options.mode == CAppOptions::Mode::AddUser ? "added" : "removed", strPath.c_str());
    return 0;
}
