// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessRun.h"

#include "Caption.h"
#include "ConsoleView.h"
#include "MainFrame.h"
#include "PictovaApp.h"
#include "QtFrameLoop.h"
#include "ServiceNotify.h"
#include "StopSignals.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

namespace {

// Lets the event loop run until done() holds or the time is up; true when
// done() came true. The loop blocks until an event arrives (a posted call, a
// worker's end, a signal, the deadline's timer) and checks done() after each.
template <typename Done> bool PumpUntil(Done done, int nMaxMs) {
    QDeadlineTimer deadline(nMaxMs);
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(nMaxMs);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

constexpr int kCaptureWaitMs = 10 * 60 * 1000;
constexpr int kShutdownWaitMs = 60 * 1000;

} // namespace

int RunHeadless(int argc, char** argv, const CAppOptions& options) {
    QCoreApplication qtApp(argc, argv);
    InstallStopSignals(options.mode == CAppOptions::Mode::Headless);

    CConsoleView view;
    CQtFrameLoop loop;
    CPictovaApp app(options);
    if (!app.InitInstance(view, loop)) {
        view.AddStatusLine("pictova: " + app.LastError());
        return 1;
    }
    // Nothing but captions uses fontconfig here (the desktop's widgets do).
    UseCaptionFontCache(app.Settings()->GetProgramDir() + "/scratch/caption-fonts");
    CMainFrame& frame = *app.MainFrame();
    view.SetFrame(&frame);

    auto finish = [&](int nStatus) {
        if (!PumpUntil(
                [&] {
                    return !frame.IsSnapping() && !frame.IsFtpBusy() && loop.RunningThreads() == 0;
                },
                kShutdownWaitMs))
            view.AddStatusLine("pictova: a capture or upload did not end in time");
        view.SetFrame(nullptr);
        app.CloseMainFrame();
        app.ExitInstance();
        return nStatus;
    };

    // One picture needs a camera now; a service waits for its camera.
    if (!frame.IsDeviceReady() && options.mode == CAppOptions::Mode::Snap) {
        view.AddStatusLine("pictova: the capture device is not ready; nothing to capture");
        return finish(1);
    }
    frame.SetWaitForCamera(options.mode == CAppOptions::Mode::Headless);

    bool bStopRequested = false;
    // A reload waits until no capture or upload is running: they read the
    // settings as they go.
    std::function<void()> reload = [&] {
        if (bStopRequested)
            return;
        if (frame.IsSnapping() || frame.IsFtpBusy() || loop.RunningThreads() > 0) {
            QTimer::singleShot(100, reload);
            return;
        }
        if (app.ReloadProfile())
            app.ShowStatus("Profile read again from " + app.Settings()->GetProfilePath());
        else
            app.ShowStatus("*** ERROR *** cannot read the profile " +
                           app.Settings()->GetProfilePath() + "; the settings are unchanged");
        NotifyServiceReady();
    };
    // The service manager hears of a reload at once, and of its end once the
    // capture or upload it waits for is over.
    auto beginReload = [&] {
        if (bStopRequested)
            return;
        NotifyServiceReloading();
        reload();
    };
    const auto pStop = WatchStopSignals(
        [&] {
            if (!bStopRequested) {
                bStopRequested = true;
                frame.CancelUploads();
                if (options.mode == CAppOptions::Mode::Headless)
                    NotifyServiceStopping();
                QCoreApplication::quit();
            }
        },
        [&] { beginReload(); });

    if (options.mode == CAppOptions::Mode::Snap) {
        frame.Snap();
        if (!PumpUntil(
                [&] {
                    return bStopRequested || (frame.GetCompletions() > 0 && !frame.IsFtpBusy());
                },
                kCaptureWaitMs)) {
            view.AddStatusLine("pictova: the capture did not finish in time");
            return finish(1);
        }
        return finish(!bStopRequested && frame.LastCaptureStored() ? 0 : 1);
    }

    // The control page's Reload profile and its settings changes take the
    // way of SIGHUP.
    app.SetReloadRequest([&] { beginReload(); });

    // As with Auto Start: no start dialog, the first tick is due at once. A
    // run without a window is a service: a web server that cannot listen
    // ends it (with its status line), rather than running on without it.
    int nStatus = 0;
    QTimer::singleShot(0, [&] {
        frame.Start();
        if (app.WebServerFailed()) {
            nStatus = 1;
            QCoreApplication::quit();
            return;
        }
        NotifyServiceReady();
    });
    QCoreApplication::exec();
    app.SetReloadRequest({});
    frame.Stop();
    return finish(nStatus);
}
