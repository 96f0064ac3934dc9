// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop start of `pictova`: the application object on a Qt Widgets
// event loop, with the main window as the cycle's view and the splash before
// it.
#include "DesktopHook.h"

#include "DesktopSession.h"
#include "MessageBox.h"
#include "SplashWindow.h"
#include "StopSignals.h"

#include <QApplication>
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

    CDesktopSession session(options);
    if (!session.Start()) {
        std::fprintf(stderr, "pictova: %s\n", session.LastError().c_str());
        ShowStopMessage(nullptr, "Pictova cannot start: " + session.LastError());
        return 1;
    }
    CMainWindow& window = session.Window();
    CPictovaApp& app = session.App();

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
    session.Finish(kShutdownWaitMs);
    return nStatus;
}
