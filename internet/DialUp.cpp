// SPDX-License-Identifier: GPL-3.0-or-later
#include "DialUp.h"

#include "FtpView.h"
#include "RasConnection.h"
#include "Settings.h"

// Brings a RAS line up before network use and takes it down afterwards, reporting progress to the
// view. The functions share state only through the caller's CRASConnection, so all three need the
// same object. ConnectDialUp returns no result; IsNetworkReady tells whether the line is up.
void ConnectDialUp(const CSettings& settings, CRASConnection& ras, IFtpView& view) {
    if (settings.m_nRasUseNetwork == 0)
        return;
    view.ShowStatus("RAS connecting...");
    if (ras.IsConnected()) {
        view.ShowStatus("RAS connection already established");
        return;
    }
    ras.SetEntryName(settings.m_strRasEntryName);
    view.SetTitle("RAS connecting...");
    if (ras.Connect()) {
        view.ShowStatus("RAS connection established");
        return;
    }
    view.SetTitle("RAS failure");
    view.ShowStatus("RAS connection FAILED to establish");
    view.ShowStatus(ras.GetMessage());
    ras.HangUp(); // releases a half-open connection
}

int IsNetworkReady(const CSettings& settings, const CRASConnection& ras) {
    return settings.m_nRasUseNetwork == 0 ? 1 : ras.IsConnected();
}

void HangUpDialUp(const CSettings& settings, CRASConnection& ras, IFtpView& view) {
    if (settings.m_nRasUseNetwork == 0)
        return;
    // With this setting off the line is left up, and a later ConnectDialUp that finds it connected
    // does not dial again.
    if (settings.m_bRasHangUp) {
        view.ShowStatus("RAS Disconnecting");
        ras.HangUp();
    }
}
