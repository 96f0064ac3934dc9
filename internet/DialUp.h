// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's three dial-up steps around each upload, run on the
// upload thread. Nothing happens in network mode (UseNetwork (RAS) = 0).
#pragma once

class CSettings;
class CRASConnection;
class IFtpView;

void ConnectDialUp(const CSettings& settings, CRASConnection& ras, IFtpView& view);
// 1 in network mode, else whether the dial-up connection is up.
int IsNetworkReady(const CSettings& settings, const CRASConnection& ras);
void HangUpDialUp(const CSettings& settings, CRASConnection& ras, IFtpView& view);
