// SPDX-License-Identifier: GPL-3.0-or-later
// Where the program keeps its files.
#pragma once

#include "PathUtil.h"

#include <string>

// The program directory: home when given (--home), else $PICTOVA_HOME, else
// $XDG_CONFIG_HOME/pictova, else ~/.config/pictova. It is created when
// missing. The result ends with '/'. When it cannot be created, error (if
// given) says why and the path is still returned.
std::string ResolveProgramDirectory(const std::string& home, std::string* error = nullptr);

// The per-user directory of the password key: $XDG_CONFIG_HOME/pictova or
// ~/.config/pictova (not created here).
std::string DefaultKeyDirectory();
