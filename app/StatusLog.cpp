// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusLog.h"

// Keeps a bounded list of lines with its selection and widest width under one mutex. AddMessage
// and Clear change the list, copy the listener while locked and call it after unlocking, so a
// listener may read the log back without deadlock. The measure, in contrast, runs under the lock
// and must not call into the log. An empty measure counts bytes, and a limit of 0 becomes 1.
CStatusLog::CStatusLog(Measure measure, size_t nMaxLines)
    : m_measure(measure ? std::move(measure)
                        : Measure([](const std::string& s) { return static_cast<int>(s.size()); })),
      m_nMaxLines(nMaxLines == 0 ? 1 : nMaxLines) {}

void CStatusLog::SetEnabled(int bEnabled) {
    std::lock_guard lock(m_mutex);
    m_bEnabled = bEnabled ? 1 : 0;
}

int CStatusLog::IsEnabled() const {
    std::lock_guard lock(m_mutex);
    return m_bEnabled;
}

void CStatusLog::AddMessage(const std::string& strText) {
    Listener listener;
    {
        std::lock_guard lock(m_mutex);
        if (!m_bEnabled)
            return;
        if (m_lines.size() >= m_nMaxLines)
            m_lines.clear();
        m_lines.push_back(strText);
        m_nSelection = static_cast<int>(m_lines.size()) - 1;
        const int nWidth = m_measure(strText);
        if (nWidth >= m_nMaxWidth)
            m_nMaxWidth = nWidth;
        listener = m_listener;
    }
    if (listener)
        listener();
}

void CStatusLog::Clear() {
    Listener listener;
    {
        std::lock_guard lock(m_mutex);
        m_lines.clear();
        m_nSelection = -1;
        listener = m_listener;
    }
    if (listener)
        listener();
}

std::vector<std::string> CStatusLog::Lines() const {
    std::lock_guard lock(m_mutex);
    return m_lines;
}

int CStatusLog::GetMaxWidth() const {
    std::lock_guard lock(m_mutex);
    return m_nMaxWidth;
}

int CStatusLog::GetSelection() const {
    std::lock_guard lock(m_mutex);
    return m_nSelection;
}

void CStatusLog::SetListener(Listener listener) {
    std::lock_guard lock(m_mutex);
    m_listener = std::move(listener);
}
