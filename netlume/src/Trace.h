// SPDX-License-Identifier: MIT
// Diagnostic output of the library: lines at or below the server's debug
// level, cut to 256 characters, to standard error.
#pragma once

#include <string>

class CNetlume;

void NetlumeTrace(const CNetlume* pServer, const std::string& strText, int nLevel);
// The same for a fixed text: nothing is built when the level filters it out.
void NetlumeTrace(const CNetlume* pServer, const char* pText, int nLevel);
