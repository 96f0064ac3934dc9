// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConsoleView.h"

#include "MainFrame.h"
#include "ServiceNotify.h"

// Writes status lines under a lock, so that lines from different threads do not mix, and passes
// the ticks of its one timer to the frame under the id last started, dropping them while no frame
// is set.
CConsoleView::CConsoleView(std::FILE* pOut) : m_pOut(pOut) {
    QObject::connect(&m_timer, &QTimer::timeout, [this] {
        if (m_pFrame)
            m_pFrame->OnTimer(m_nTimerId);
    });
}

void CConsoleView::AddStatusLine(const std::string& text) {
    std::lock_guard lock(m_mutex);
    std::fwrite(text.data(), 1, text.size(), m_pOut);
    std::fputc('\n', m_pOut);
    std::fflush(m_pOut);
}

void CConsoleView::StartTimer(int id, uint32_t periodMs) {
    m_nTimerId = id;
    m_timer.start(static_cast<int>(periodMs));
}

void CConsoleView::KillTimer(int id) {
    if (id == m_nTimerId)
        m_timer.stop();
}

void CConsoleView::ShowServiceStatus(const std::string& text) {
    NotifyServiceStatus(text.c_str());
}
