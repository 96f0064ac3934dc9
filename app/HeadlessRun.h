// SPDX-License-Identifier: GPL-3.0-or-later
// The two start modes without a window: --headless runs the cycle until
// SIGINT or SIGTERM, --snap takes one picture. Both save the profile at the
// end. Returns the process's exit status.
#pragma once

#include "CommandLine.h"

int RunHeadless(int argc, char** argv, const CAppOptions& options);
