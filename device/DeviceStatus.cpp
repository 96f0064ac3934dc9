// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceStatus.h"

// Records each condition but passes its line to the callback only when unmuted and different from
// the one last shown, which Clear forgets.
void CDeviceStatus::Report(DevError error, const std::string& line) {
    m_lastError = error;
    m_strLastText = line;
    // A muted report leaves m_shownError alone, so the same condition can still show once unmuted.
    if (m_bMuted || error == m_shownError)
        return;
    m_shownError = error;
    if (m_callback)
        m_callback(line);
}

void CDeviceStatus::Clear() {
    m_lastError = DevError::None;
    m_shownError = DevError::None;
}

void CDeviceStatus::Notice(const std::string& line) {
    if (!m_bMuted && m_callback)
        m_callback(line);
}
