// SPDX-License-Identifier: MIT
// The "~status" page; it writes no access log line.
#include "Conversation.h"
#include "StatusPage.h"

void CWEBConversation::SendStatusPage(int nRefreshSeconds) {
    CStatusPage page(m_socket, m_server, nRefreshSeconds, m_bHead != 0);
    page.Send();
}
