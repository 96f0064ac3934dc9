// The desktop program's entry. ui/ provides it when it is built (its
// CMakeLists links the ui library into `pictova` and defines
// PICTOVA_HAVE_DESKTOP on it); otherwise app/DesktopFallback.cpp answers
// with one line pointing to --headless. Returns the process's exit status.
#pragma once

#include "CommandLine.h"

int RunDesktop(int argc, char** argv, const CAppOptions& options);
