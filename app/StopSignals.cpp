// SPDX-License-Identifier: GPL-3.0-or-later
#include "StopSignals.h"

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Carries signals to the event loop through a pipe: the handler writes a byte to end 1 and the
// notifier's slot reads end 0. A descriptor of -1 marks the pipe as not made, which is what keeps
// a second install from replacing it. Call InstallStopSignals before WatchStopSignals, which
// otherwise returns null.
int g_stopPipe[2] = {-1, -1};

constexpr char kStop = 1;
constexpr char kReload = 2;

// write is among the few calls allowed in a signal handler, and the non-blocking pipe keeps it
// from hanging when full.
void OnStopSignal(int nSignal) {
    const char c = nSignal == SIGHUP ? kReload : kStop;
    [[maybe_unused]] ssize_t n = ::write(g_stopPipe[1], &c, 1);
}

} // namespace

void InstallStopSignals(bool bReload) {
    if (g_stopPipe[0] >= 0 || ::pipe2(g_stopPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    struct sigaction sa {};
    sa.sa_handler = OnStopSignal;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGINT, &sa, nullptr);
    ::sigaction(SIGTERM, &sa, nullptr);
    if (bReload)
        ::sigaction(SIGHUP, &sa, nullptr);
}

std::unique_ptr<QSocketNotifier> WatchStopSignals(std::function<void()> onStop,
                                                  std::function<void()> onReload) {
    if (g_stopPipe[0] < 0)
        return nullptr;
    auto pNotifier = std::make_unique<QSocketNotifier>(g_stopPipe[0], QSocketNotifier::Read);
    QObject::connect(pNotifier.get(), &QSocketNotifier::activated,
                     [onStop = std::move(onStop), onReload = std::move(onReload)] {
                         char buffer[16];
                         bool bStop = false, bReload = false;
                         ssize_t n;
                         // Drains the pipe so a burst gives one callback: reload, stop, reload
                         // ends in onStop alone.
                         while ((n = ::read(g_stopPipe[0], buffer, sizeof buffer)) > 0)
                             for (ssize_t i = 0; i < n; ++i)
                                 (buffer[i] == kReload ? bReload : bStop) = true;
                         if (bStop)
                             onStop();
                         else if (bReload && onReload)
                             onReload();
                     });
    return pNotifier;
}
