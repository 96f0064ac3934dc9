// SPDX-License-Identifier: GPL-3.0-or-later
// SIGINT and SIGTERM (and SIGHUP, the reload) as events of the Qt loop: the
// handler only writes a byte into a pipe, and a socket notifier on the pipe's
// read end runs the stop or the reload on the loop's thread.
#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

// Creates the pipe and installs the handlers of SIGINT and SIGTERM, and of
// SIGHUP when bReload is set; a later call changes nothing. A signal that
// arrives before WatchStopSignals waits in the pipe.
void InstallStopSignals(bool bReload = false);

// Calls onStop on the current thread's event loop for every batch of stop
// signals, and onReload for a batch of reload signals without a stop. Null
// when the pipe could not be made (the signals then keep their default
// action).
std::unique_ptr<QSocketNotifier> WatchStopSignals(std::function<void()> onStop,
                                                  std::function<void()> onReload = {});
