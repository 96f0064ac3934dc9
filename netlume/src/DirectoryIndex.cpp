// Listing of a directory without a default document. The caller has sent the
// HTML header already.
#include "Conversation.h"
#include "StringTable.h"
#include "netlume/WebSocket.h"

void CWEBConversation::SendDirectoryIndex(const std::string& strDirectory) {
    (void)strDirectory; // entries are listed with the directory index
    m_socket.SendHTMLString(IDS_INDEX_HEAD);
    m_socket.SendHTMLString(IDS_INDEX_TAIL);
}
