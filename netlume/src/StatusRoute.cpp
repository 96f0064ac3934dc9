// The "~status" page. Until the statistics page exists it answers with an
// HTML header and a placeholder body.
#include "Conversation.h"
#include "netlume/WebSocket.h"

#include <string>

void CWEBConversation::SendStatusPage(int nRefreshSeconds) {
    (void)nRefreshSeconds;
    if (!SendTypeHeader("htm") || m_bHead)
        return;
    m_socket.SendHTMLString("<HTML>\n<TITLE>Server Status</TITLE>\n</HTML>");
}
