// SPDX-License-Identifier: GPL-3.0-or-later
// libcurl's global set-up, done once for the process before the first
// handle, whichever thread asks first.
#pragma once

void CurlGlobalInit();
