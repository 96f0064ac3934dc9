// SPDX-License-Identifier: GPL-3.0-or-later
// The layer's status lines: each named condition is reported once, until the
// source works again, so a camera that stays unplugged does not fill the
// status window every tick.
#pragma once

#include "Device.h"

#include <string>

class CDeviceStatus {
public:
    void SetCallback(DevStatusCallback callback) { m_callback = std::move(callback); }

    // Records the condition; shows the line unless the same condition is
    // already showing.
    void Report(DevError error, const std::string& line);
    // A line that is no failure (a camera back after it was gone).
    void Notice(const std::string& line);
    // Records the condition without a line (already shown in another form).
    void SetLastError(DevError error) { m_lastError = error; }
    // The source worked: the next failure is news again.
    void Clear();
    // While muted, conditions are recorded but no line is shown (probing).
    void SetMuted(bool muted) { m_bMuted = muted; }

    DevError LastError() const { return m_lastError; }
    // The line of the last condition reported, shown or not.
    const std::string& LastText() const { return m_strLastText; }

private:
    DevStatusCallback m_callback;
    DevError m_lastError = DevError::None;
    DevError m_shownError = DevError::None;
    std::string m_strLastText;
    bool m_bMuted = false;
};
