// SPDX-License-Identifier: GPL-3.0-or-later
#include "RasConnection.h"

#include "Clock.h"

// Turns the provider's separate dial, status and hang-up calls into blocking steps that wait on
// the clock between polls. Connect stores the handle in m_hConn and HangUp uses it, so a
// connection is dialled first and hung up later on the same object. m_bConnected is set only after
// the provider reports the link up, and cleared only after it disowns the handle.
CRASConnection::CRASConnection(IClock& clock, std::shared_ptr<IDialUpProvider> pProvider)
    : m_clock(clock), m_pProvider(std::move(pProvider)) {}

std::shared_ptr<IDialUpProvider> CRASConnection::Provider() const {
    return IsRasAvailable(m_pProvider.get()) ? m_pProvider : nullptr;
}

int CRASConnection::Connect() {
    auto provider = Provider();
    if (!provider) {
        m_strMessage = "RAS services aren't available";
        return 0;
    }
    if (m_bConnected) {
        m_strMessage = "RAS already connected";
        return 0;
    }
    m_strMessage.clear();
    if (m_strEntryName.empty()) {
        m_strMessage = "RAS profile/connection name not specified";
        return 0;
    }

    RASDIALPARAMS params;
    params.szEntryName = m_strEntryName;
    m_hConn = 0;
    provider->RasGetEntryDialParams(params); // the entry's stored credentials, if any

    if (provider->RasDial(params, m_hConn) != 0) {
        m_strMessage = "RAS failed to connect through profile " + m_strEntryName;
        return 0;
    }

    m_clock.Sleep(m_dwSettleTimeMs);
    // With the default settle time the waits add up to 4000 + 32 * 250 = 12000 ms, besides the
    // provider's own time. A failed status query just uses up one poll.
    for (int i = 0; i < kConnectPolls; ++i) {
        RASCONNSTATUS status;
        if (provider->RasGetConnectStatus(m_hConn, status) == 0) {
            if (status.rasconnstate == RASCS_Connected) {
                m_strMessage = "RAS connected (" + m_strEntryName + ")";
                m_bConnected = 1;
                return 1;
            }
            if (status.rasconnstate == RASCS_Disconnected) {
                m_strMessage =
                    "RAS disconnected; failed to establish connection (" + m_strEntryName + ")";
                return 0;
            }
        }
        m_clock.Sleep(kConnectPollMs);
    }
    // When the polls run out the message is still empty, but m_hConn is kept, so HangUp can end a
    // dial that is still under way.
    return 0;
}

int CRASConnection::HangUp() {
    auto provider = Provider();
    if (!provider)
        return 0;
    m_strMessage.clear();
    // The handle decides, not m_bConnected, so an attempt that never came up can be hung up too.
    if (!m_hConn)
        return 0;

    // The result is not used: success means that the status query no longer knows the handle.
    provider->RasHangUp(m_hConn);
    m_clock.Sleep(kHangUpWaitMs);
    for (int i = 0; i < kHangUpPolls; ++i) {
        RASCONNSTATUS status;
        if (provider->RasGetConnectStatus(m_hConn, status) == ERROR_INVALID_HANDLE) {
            m_bConnected = 0;
            m_hConn = 0;
            return 1;
        }
        m_clock.Sleep(kHangUpPollMs);
    }
    return 0;
}
