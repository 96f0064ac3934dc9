// Compiled into `pictova` itself; stands aside when the desktop is linked in.
#include "DesktopHook.h"

#include <cstdio>

#ifndef PICTOVA_HAVE_DESKTOP
int RunDesktop(int, char**, const CAppOptions&) {
    std::fprintf(stderr, "pictova: the desktop program is not built here; use --headless or "
                         "--snap\n");
    return 2;
}
#endif
