// SPDX-License-Identifier: GPL-3.0-or-later
// A scripted dial-up service for tests and demonstrations: no network is
// touched, and a dial takes its time on the given clock.
#pragma once

#include "DialUpProvider.h"

#include <mutex>
#include <string>
#include <vector>

class IClock;

class CFakeDialUpProvider : public IDialUpProvider {
public:
    explicit CFakeDialUpProvider(IClock* pClock = nullptr) : m_pClock(pClock) {}

    // The script; set before use.
    int m_bUsable = 1;
    std::vector<std::string> m_entries;
    uint32_t m_dwDialError = 0;  // what RasDial answers
    uint32_t m_dwDialTimeMs = 0; // how long a dial takes on the clock
    // States answered by successive status polls after a dial; the last one
    // repeats.
    std::vector<uint32_t> m_connectStates{RASCS_Connected};
    // Status polls after a hang-up before the handle is reported invalid;
    // negative: never.
    int m_nHangUpPolls = 0;

    int IsUsable() override;
    uint32_t RasEnumEntries(std::vector<std::string>& names, size_t nMaxEntries) override;
    uint32_t RasGetEntryDialParams(RASDIALPARAMS& params) override;
    uint32_t RasDial(const RASDIALPARAMS& params, HRASCONN& hConn) override;
    uint32_t RasGetConnectStatus(HRASCONN hConn, RASCONNSTATUS& status) override;
    std::string RasGetErrorString(uint32_t dwError) override;
    uint32_t RasHangUp(HRASCONN hConn) override;

    // Every call made, in order ("RasDial Office", "RasGetConnectStatus" ...).
    std::vector<std::string> Calls();

private:
    void Record(const std::string& strCall);

    IClock* m_pClock;
    std::mutex m_mutex;
    std::vector<std::string> m_calls;
    HRASCONN m_hConn = 0;
    HRASCONN m_hNext = 1;
    size_t m_nPoll = 0;
    bool m_bHangingUp = false;
    int m_nPollsSinceHangUp = 0;
};
