// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's parts wired together: the application object on
// Qt's event loop with the main window as its cycle's view, the sheets over
// the application's camera, and a camera that is missing awaited rather
// than refused. RunDesktop adds the splash and the stop signals; tests use
// it as the program does.
#pragma once

#include "CommandLine.h"
#include "MainWindow.h"
#include "PictovaApp.h"
#include "QtFrameLoop.h"

#include <string>

class CDesktopSession {
public:
    explicit CDesktopSession(const CAppOptions& options);
    // Ends what Start began (Finish), if that was not done.
    ~CDesktopSession();
    CDesktopSession(const CDesktopSession&) = delete;
    CDesktopSession& operator=(const CDesktopSession&) = delete;

    // The start-up sequence; false with the reason in LastError.
    bool Start();
    const std::string& LastError() const { return m_app.LastError(); }
    // Waits (at most nWaitMs) for a capture or an upload in flight, then
    // detaches the window and runs the shutdown sequence.
    void Finish(int nWaitMs);

    CMainWindow& Window() { return m_window; }
    CPictovaApp& App() { return m_app; }

private:
    CMainWindow m_window;
    CQtFrameLoop m_loop;
    CPictovaApp m_app;
    bool m_bStarted = false;
};
