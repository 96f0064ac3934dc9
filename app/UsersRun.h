// SPDX-License-Identifier: GPL-3.0-or-later
// pictova --add-user, --remove-user, --list-users: the users of the web
// server, kept in the program directory's users file.
#pragma once

#include "CommandLine.h"

#include <string>

// The users file of a program directory.
std::string UsersFilePath(const std::string& strProgramDir);

// Runs the command of options.mode; 0 when it was done.
int RunUsers(const CAppOptions& options);
