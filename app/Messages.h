// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's message numbers and the cycle's fixed values. The numbers
// keep their historical values so traces and peers that log them still match.
#pragma once

#include <cstdint>

constexpr unsigned WM_USER = 0x0400;
constexpr unsigned WM_SNAPTHREADDONE = WM_USER + 300;
constexpr unsigned WM_FTPTHREADDONE = WM_USER + 301;
constexpr unsigned WM_SNAPONMAINTHREAD = WM_USER + 302;
constexpr unsigned WM_STATUSWINDOWCLOSED = WM_USER + 303;

constexpr int kSnapTimerId = 1;
constexpr uint32_t kSnapTimerPeriodMs = 250;
// The countdown reaches the title only below this many whole seconds.
constexpr int kTitleCountdownSeconds = 29;

constexpr const char* kProductTitle = "Pictova";
constexpr const char* kProductVersionLine = "Pictova version 3.2";
