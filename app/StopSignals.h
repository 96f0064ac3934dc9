// SIGINT and SIGTERM as an event of the Qt loop: the handler only writes a
// byte into a pipe, and a socket notifier on the pipe's read end runs the
// stop on the loop's thread.
#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>

// Creates the pipe and installs both handlers; a later call changes nothing.
// A signal that arrives before WatchStopSignals waits in the pipe.
void InstallStopSignals();

// Calls onStop on the current thread's event loop for every batch of stop
// signals. Null when the pipe could not be made (the signals then keep their
// default action).
std::unique_ptr<QSocketNotifier> WatchStopSignals(std::function<void()> onStop);
