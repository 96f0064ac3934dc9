// SPDX-License-Identifier: GPL-3.0-or-later
#include "DesktopSession.h"

#include "Clock.h"
#include "MainFrame.h"
#include "SheetServices.h"

#include <QCoreApplication>
#include <QElapsedTimer>

CDesktopSession::CDesktopSession(const CAppOptions& options) : m_app(options) {
    m_window.SetSheetServices(DefaultSheetServices(m_app.Device(), m_loop, SystemClock(),
                                                   [this] { return m_app.DialUp(); }));
}

CDesktopSession::~CDesktopSession() {
    Finish(0);
}

bool CDesktopSession::Start() {
    if (!m_app.InitInstance(m_window, m_loop))
        return false;
    m_bStarted = true;
    CMainFrame& frame = *m_app.MainFrame();
    // Start is not refused for a camera that is missing: the cycle waits for
    // it, and the window offers the test card meanwhile.
    frame.SetWaitForCamera(1);
    m_window.Attach(&frame, m_app.Settings(), &frame.Clock());
    return true;
}

void CDesktopSession::Finish(int nWaitMs) {
    if (!m_bStarted)
        return;
    m_bStarted = false;
    // Let a capture, an upload or a test picture in flight end before their
    // objects go.
    const CMainFrame& frame = *m_app.MainFrame();
    QElapsedTimer timer;
    timer.start();
    while ((frame.IsSnapping() || frame.IsFtpBusy() || m_loop.RunningThreads() > 0) &&
           timer.elapsed() < nWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    m_window.Attach(nullptr, nullptr, nullptr);
    m_app.CloseMainFrame();
    m_app.ExitInstance();
}
