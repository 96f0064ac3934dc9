// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop start of `pictova`: the application object on a Qt Widgets
// event loop, with the main window as the cycle's view and the splash before
// it.
#include "DesktopHook.h"

#include "Clock.h"
#include "MainFrame.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "PictovaApp.h"
#include "QtFrameLoop.h"
#include "SheetServices.h"
#include "SplashWindow.h"
#include "StopSignals.h"

#include <QApplication>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

bool HasDisplay() {
    for (const char* pszName : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* pszValue = std::getenv(pszName);
        if (pszValue && *pszValue)
            return true;
    }
    return false;
}

constexpr int kShutdownWaitMs = 60 * 1000;

} // namespace

int RunDesktop(int argc, char** argv, const CAppOptions& options) {
    if (!HasDisplay()) {
        std::fprintf(stderr, "pictova: no display to open the window on; use --headless to run "
                             "the capture cycle without one\n");
        return 2;
    }
    QApplication qtApp(argc, argv);
    QApplication::setApplicationName("Pictova");
    QApplication::setDesktopFileName("pictova");

    CMainWindow window;
    CQtFrameLoop loop;
    CPictovaApp app(options);
    window.SetSheetServices(
        DefaultSheetServices(app.Device(), loop, SystemClock(), [&app] { return app.DialUp(); }));
    if (!app.InitInstance(window, loop)) {
        std::fprintf(stderr, "pictova: %s\n", app.LastError().c_str());
        ShowStopMessage(nullptr, "Pictova cannot start: " + app.LastError());
        return 1;
    }
    CMainFrame& frame = *app.MainFrame();
    // Start is not refused for a camera that is missing: the cycle waits for
    // it, and the window offers the test card meanwhile.
    frame.SetWaitForCamera(1);
    window.Attach(&frame, app.Settings(), &frame.Clock());

    auto pSplash = std::make_unique<CSplashWindow>([&] {
        window.show();
        app.OnMainWindowRevealed();
    });
    pSplash->show();

    // SIGINT and SIGTERM close the main window, so the profile is saved as on Exit.
    InstallStopSignals();
    const auto pStop = WatchStopSignals([&] {
        pSplash->Dismiss();
        window.close();
    });
    const int nStatus = QApplication::exec();

    // Let a capture or an upload in flight end before their objects go.
    QElapsedTimer timer;
    timer.start();
    while ((frame.IsSnapping() || frame.IsFtpBusy() || loop.RunningThreads() > 0) &&
           timer.elapsed() < kShutdownWaitMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    window.Attach(nullptr, nullptr, nullptr);
    app.CloseMainFrame();
    app.ExitInstance();
    return nStatus;
}
