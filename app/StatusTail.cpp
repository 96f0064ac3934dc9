// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusTail.h"

// Keeps the newest texts in a deque under a mutex and hands each one on to the wrapped view after
// the mutex is released. Status lines and errors share the deque, so LastLines returns both in
// arrival order.
std::vector<std::string> CStatusTail::LastLines(size_t nCount) const {
    std::lock_guard lock(m_mutex);
    // With 100 lines kept, a request for 20 starts at index 80; a request for more than there are
    // returns them all.
    const size_t nFirst = m_lines.size() > nCount ? m_lines.size() - nCount : 0;
    return {m_lines.begin() + static_cast<std::ptrdiff_t>(nFirst), m_lines.end()};
}

void CStatusTail::AddStatusLine(const std::string& text) {
    Keep(text);
    m_view.AddStatusLine(text);
}

void CStatusTail::ShowError(const std::string& text) {
    Keep(text);
    m_view.ShowError(text);
}

void CStatusTail::Keep(const std::string& text) {
    std::lock_guard lock(m_mutex);
    if (m_lines.size() >= kKeptLines)
        m_lines.pop_front();
    m_lines.push_back(text);
}
