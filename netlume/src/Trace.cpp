// SPDX-License-Identifier: MIT
#include "Trace.h"

#include "netlume/Netlume.h"

#include <cstdio>
#include <cstring>

void NetlumeTrace(const CNetlume* pServer, const std::string& strText, int nLevel) {
    const int nDebugLevel = pServer ? pServer->GetDebugLevel() : 0;
    // Without a server the level counts as 0, so messages of level 0 or below still come out.
    if (nLevel > nDebugLevel)
        return;
    const size_t n = strText.size() < 256 ? strText.size() : 256;
    std::fwrite(strText.data(), 1, n, stderr);
}

void NetlumeTrace(const CNetlume* pServer, const char* pText, int nLevel) {
    const int nDebugLevel = pServer ? pServer->GetDebugLevel() : 0;
    if (nLevel > nDebugLevel)
        return;
    // strnlen stops looking after 256 bytes, so a long text is cut without being measured in full.
    std::fwrite(pText, 1, strnlen(pText, 256), stderr);
}
