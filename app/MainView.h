// SPDX-License-Identifier: GPL-3.0-or-later
// What the capture cycle shows to the user. The desktop implements it with
// widgets, headless runs with the console, tests with a recorder.
#pragma once

#include <cstdint>
#include <string>

class IMainView {
public:
    virtual ~IMainView() = default;

    virtual void SetTitle(const std::string& text) = 0;
    // One line of the status log. Called from the UI thread and from the
    // capture and upload threads; implementations make it safe for both.
    virtual void AddStatusLine(const std::string& text) = 0;
    // The control bar: seconds to the next capture, and the mark shown while
    // a chosen start time is pending.
    virtual void ShowCountdown(int seconds) = 0;
    virtual void ShowWaitingMark(bool visible) = 0;
    // A message box with a stop icon (headless: a status line).
    virtual void ShowError(const std::string& text) = 0;
    // The interval timer; ticks arrive as CMainFrame::OnTimer(id) on the UI thread.
    virtual void StartTimer(int id, uint32_t periodMs) = 0;
    virtual void KillTimer(int id) = 0;
    // The cycle's state changed: refresh which commands are enabled.
    virtual void UpdateCommands() {}
    // One line on how the run stands (the last picture, a camera awaited),
    // for a service manager; UI thread. Views without one ignore it.
    virtual void ShowServiceStatus(const std::string& text) { (void)text; }
};
