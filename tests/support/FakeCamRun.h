// SPDX-License-Identifier: GPL-3.0-or-later
// Programs run against the stand-in camera of tests/fakecam, preloaded as a
// compatibility layer would be. The target defines FAKECAM_LIBRARY.
#pragma once

#include "Spawn.h"

#include <string>
#include <vector>

#ifndef FAKECAM_LIBRARY
#error "FAKECAM_LIBRARY names the stand-in camera's library"
#endif

// Runs args with the stand-in preloaded and the settings given ("NAME=value")
// as its FAKECAM_NAME variables, in place of any the test's environment has.
inline SProgramRun RunWithFakeCam(std::vector<std::string> args,
                                  const std::vector<std::string>& settings,
                                  bool bMergeErrors = false) {
    std::vector<std::string> env = EnvironmentWithout({"LD_PRELOAD=", "FAKECAM_"});
    env.push_back(std::string("LD_PRELOAD=") + FAKECAM_LIBRARY);
    for (const std::string& s : settings)
        env.push_back("FAKECAM_" + s);
    return RunProgram(std::move(args), std::move(env), bMergeErrors);
}
