// SPDX-License-Identifier: GPL-3.0-or-later
// `pictova` carries no desktop: with no mode flag it hands its whole command
// line to `pictova-desktop` installed beside it, so the headless modes never
// load the Qt Gui and Widgets libraries.
#include "DesktopHook.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

int RunDesktop(int, char** argv, const CAppOptions&) {
    std::error_code error;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string strDesktop =
        (error ? std::filesystem::path(".") : self.parent_path()) / "pictova-desktop";
    ::execv(strDesktop.c_str(), argv);
    std::fprintf(stderr,
                 "pictova: cannot start the desktop program %s (%s); install pictova-desktop, "
                 "or use --headless or --snap\n",
                 strDesktop.c_str(), std::strerror(errno));
    return 2;
}
