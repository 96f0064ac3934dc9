// The access log line of an answer.
#include "Conversation.h"
#include "netlume/Netlume.h"

void CWEBConversation::LogAccess(int nStatus) {
    if (!m_server.LogfileActive())
        return;
    (void)nStatus; // the line's format comes with the access log
    m_server.WriteToAccessLog(std::string());
}
