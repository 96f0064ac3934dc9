// The desktop start of `pictova`: the application object on a Qt Widgets
// event loop, with the main window as the cycle's view and the splash before
// it.
#include "DesktopHook.h"

#include "MainFrame.h"
#include "MainWindow.h"
#include "MessageBox.h"
#include "PictovaApp.h"
#include "QtFrameLoop.h"
#include "SheetServices.h"
#include "SplashWindow.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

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

int g_stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
    const char c = 1;
    [[maybe_unused]] ssize_t n = ::write(g_stopPipe[1], &c, 1);
}

// SIGINT and SIGTERM close the main window, so the profile is saved as on Exit.
void InstallStopSignals() {
    if (::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
}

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
    window.SetSheetServices(DefaultSheetServices());
    CQtFrameLoop loop;
    CPictovaApp app(options);
    if (!app.InitInstance(window, loop)) {
        std::fprintf(stderr, "pictova: %s\n", app.LastError().c_str());
        ShowStopMessage(nullptr, "Pictova cannot start: " + app.LastError());
        return 1;
    }
    CMainFrame& frame = *app.MainFrame();
    window.Attach(&frame, app.Settings(), &frame.Clock());

    auto pSplash = std::make_unique<CSplashWindow>([&] {
        window.show();
        app.OnMainWindowRevealed();
    });
    pSplash->show();

    InstallStopSignals();
    std::unique_ptr<QSocketNotifier> pStop;
    if (g_stopPipe[0] >= 0) {
        pStop = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
        QObject::connect(pStop.get(), &QSocketNotifier::activated, [&] {
            char buffer[16];
            while (::read(g_stopPipe[0], buffer, sizeof buffer) > 0) {
            }
            pSplash->Dismiss();
            window.close();
        });
    }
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
