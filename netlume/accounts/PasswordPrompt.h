// SPDX-License-Identifier: MIT
// A new password from whoever runs the command: asked twice with echo off
// on a terminal, else one line read from standard input (for scripts).
#pragma once

#include <string>

// False, with the reason, when none was given or the two did not match.
bool ReadNewPassword(const std::string& strUser, std::string& strPassword, std::string& strError);
