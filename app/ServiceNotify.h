// SPDX-License-Identifier: GPL-3.0-or-later
// Tells a service manager that started the program (NOTIFY_SOCKET set) how
// it stands, through libsystemd's sd_notify. libsystemd is opened only then.
#pragma once

// "READY=1": the cycle and the web server are up, or a reload is done.
void NotifyServiceReady();
// "STATUS=...": one line for `systemctl status`.
void NotifyServiceStatus(const char* pszLine);
// "RELOADING=1" with the monotonic time: the profile is read again.
void NotifyServiceReloading();
// "STOPPING=1": the cycle and the server are being stopped.
void NotifyServiceStopping();
