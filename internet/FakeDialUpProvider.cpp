// SPDX-License-Identifier: GPL-3.0-or-later
#include "FakeDialUpProvider.h"

#include "Clock.h"

// Plays a dial-up service from a script: the public fields set the answers, and a log keeps the
// calls for later inspection. A dial hands out a new handle and resets the poll counters, status
// polls then step through the scripted states, and a hang-up switches those polls to a countdown
// that ends by voiding the handle. One mutex guards the log and the connection state; it is not
// recursive, so methods call Record before they take the lock themselves.
void CFakeDialUpProvider::Record(const std::string& strCall) {
    std::lock_guard lock(m_mutex);
    m_calls.push_back(strCall);
}

std::vector<std::string> CFakeDialUpProvider::Calls() {
    std::lock_guard lock(m_mutex);
    return m_calls;
}

int CFakeDialUpProvider::IsUsable() {
    return m_bUsable;
}

uint32_t CFakeDialUpProvider::RasEnumEntries(std::vector<std::string>& names, size_t nMaxEntries) {
    Record("RasEnumEntries");
    names.clear();
    if (m_entries.size() > nMaxEntries)
        return ERROR_BUFFER_TOO_SMALL;
    names = m_entries;
    return 0;
}

uint32_t CFakeDialUpProvider::RasGetEntryDialParams(RASDIALPARAMS& params) {
    Record("RasGetEntryDialParams " + params.szEntryName);
    return params.dwSize == kRasDialParamsSize ? 0 : 632; // wrong record size
}

// The sleep comes before the lock, so other threads can still log or poll while a dial is running.
// A handle is issued even when m_dwDialError is set, so a failed dial also leaves one to hang up.
uint32_t CFakeDialUpProvider::RasDial(const RASDIALPARAMS& params, HRASCONN& hConn) {
    Record("RasDial " + params.szEntryName);
    if (m_pClock && m_dwDialTimeMs)
        m_pClock->Sleep(m_dwDialTimeMs);
    std::lock_guard lock(m_mutex);
    hConn = m_hConn = m_hNext++;
    m_nPoll = 0;
    m_bHangingUp = false;
    m_nPollsSinceHangUp = 0;
    return m_dwDialError;
}

uint32_t CFakeDialUpProvider::RasGetConnectStatus(HRASCONN hConn, RASCONNSTATUS& status) {
    Record("RasGetConnectStatus");
    std::lock_guard lock(m_mutex);
    if (hConn == 0 || hConn != m_hConn || status.dwSize != kRasConnStatusSize)
        return ERROR_INVALID_HANDLE;
    if (m_bHangingUp) {
        // With m_nHangUpPolls at 2, two polls still answer state 0 and the third voids the handle;
        // with 0 the first poll does. A negative value stops the test before the counter moves.
        if (m_nHangUpPolls >= 0 && m_nPollsSinceHangUp++ >= m_nHangUpPolls) {
            m_hConn = 0;
            return ERROR_INVALID_HANDLE;
        }
        status.rasconnstate = 0;
        return 0;
    }
    if (m_connectStates.empty()) {
        status.rasconnstate = 0;
        return 0;
    }
    size_t i = m_nPoll < m_connectStates.size() ? m_nPoll : m_connectStates.size() - 1;
    ++m_nPoll;
    status.rasconnstate = m_connectStates[i];
    return 0;
}

std::string CFakeDialUpProvider::RasGetErrorString(uint32_t dwError) {
    return "fake error " + std::to_string(dwError);
}

uint32_t CFakeDialUpProvider::RasHangUp(HRASCONN hConn) {
    Record("RasHangUp");
    std::lock_guard lock(m_mutex);
    if (hConn == 0 || hConn != m_hConn)
        return ERROR_INVALID_HANDLE;
    m_bHangingUp = true;
    m_nPollsSinceHangUp = 0;
    return 0;
}
