// SPDX-License-Identifier: MIT
#include "netlume/Information.h"

#include <strings.h>

// Copies server notices, sends them to the window they are addressed to and sorts file extensions
// into numbered kinds. Without a destination, SendMsgToClient returns -1 instead of the window's
// answer.
CInformation& CInformation::operator=(const CInformation* pOther) {
    if (pOther && pOther != this)
        *this = *pOther;
    return *this;
}

long CInformation::SendMsgToClient() const {
    if (!m_pDestWnd)
        return -1;
    return m_pDestWnd->OnMessage(WM_SERVER_INFO, 0, this);
}

// Only the first three characters count, in either case, so "HTML" gives 0 just like "htm".
int CInformation::DetermineType(const std::string& strExtension) {
    if (strncasecmp(strExtension.c_str(), "htm", 3) == 0)
        return 0;
    if (strncasecmp(strExtension.c_str(), "gif", 3) == 0)
        return 1;
    if (strncasecmp(strExtension.c_str(), "jpg", 3) == 0)
        return 2;
    return 3;
}
