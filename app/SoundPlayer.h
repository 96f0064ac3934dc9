// SPDX-License-Identifier: GPL-3.0-or-later
// Plays one sound file to its end on the calling thread (the cycle's sound
// thread). No sound device, or a file the system cannot play, is not an
// error: the call returns 0 and the capture goes on.
#pragma once

#include <string>

int PlaySoundFileToEnd(const std::string& strFile);
