// SPDX-License-Identifier: GPL-3.0-or-later
// The files shipped with the program: share/pictova beside the executable's
// bin directory (the build tree lays it out the same way).
#pragma once

#include <string>

// The path of share/pictova/strName; empty when it is not installed.
std::string ShippedDataFile(const std::string& strName);
