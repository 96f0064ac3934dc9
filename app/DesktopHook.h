// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop program's entry. In `pictova-desktop` (ui/DesktopRun.cpp) it
// opens the window; in `pictova` (app/DesktopLauncher.cpp) it executes
// `pictova-desktop` beside it. Returns the process's exit status.
#pragma once

#include "CommandLine.h"

int RunDesktop(int argc, char** argv, const CAppOptions& options);
