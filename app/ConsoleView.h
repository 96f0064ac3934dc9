// SPDX-License-Identifier: GPL-3.0-or-later
// The headless view: every status line goes to standard output as it
// arrives, one per line and flushed; message boxes become status lines; the
// interval timer is a QTimer of the main thread.
#pragma once

#include "MainView.h"

#include <QTimer>
#include <cstdio>
#include <mutex>

class CMainFrame;

class CConsoleView : public IMainView {
public:
    explicit CConsoleView(std::FILE* pOut = stdout);

    void SetFrame(CMainFrame* pFrame) { m_pFrame = pFrame; }

    void SetTitle(const std::string&) override {}
    void AddStatusLine(const std::string& text) override;
    void ShowCountdown(int) override {}
    void ShowWaitingMark(bool) override {}
    void ShowError(const std::string& text) override { AddStatusLine(text); }
    void StartTimer(int id, uint32_t periodMs) override;
    void KillTimer(int id) override;
    // To the service manager, when there is one.
    void ShowServiceStatus(const std::string& text) override;

private:
    std::FILE* m_pOut;
    std::mutex m_mutex;
    CMainFrame* m_pFrame = nullptr;
    QTimer m_timer;
    int m_nTimerId = 0;
};
