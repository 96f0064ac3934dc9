// SPDX-License-Identifier: GPL-3.0-or-later
// pictova --report: the support report of the desktop's diagnostics wizard,
// for machines without a display.
#pragma once

#include "CommandLine.h"

// Builds the report from the profile's identification, the system and the
// settings, writes it into the program directory and prints where it is.
// 0 when the file was written.
int RunReport(const CAppOptions& options);
