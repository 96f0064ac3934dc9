// SPDX-License-Identifier: GPL-3.0-or-later
// The dial-up service on a system run by NetworkManager: "phone book
// entries" are its connection profiles, driven through `nmcli` with bounded
// waits. Where nmcli or NetworkManager is missing the provider is unusable.
#pragma once

#include "DialUpProvider.h"

#include <map>
#include <mutex>
#include <string>
#include <vector>

class CNetworkManagerProvider : public IDialUpProvider {
public:
    // Error codes of this provider (besides ERROR_INVALID_HANDLE).
    static constexpr uint32_t kErrorNoEntry = 623;   // profile not found
    static constexpr uint32_t kErrorTimeout = 20000; // nmcli did not answer in time
    static constexpr uint32_t kErrorFailed = 20001;  // nmcli failed (see the trace text)

    // strNmcli: the nmcli program (looked up in PATH without a '/').
    // nQueryTimeoutMs bounds every query; nDialTimeoutMs bounds one dial.
    explicit CNetworkManagerProvider(std::string strNmcli = "nmcli", int nQueryTimeoutMs = 10000,
                                     int nDialTimeoutMs = 90000);

    int IsUsable() override;
    uint32_t RasEnumEntries(std::vector<std::string>& names, size_t nMaxEntries) override;
    uint32_t RasGetEntryDialParams(RASDIALPARAMS& params) override;
    uint32_t RasDial(const RASDIALPARAMS& params, HRASCONN& hConn) override;
    uint32_t RasGetConnectStatus(HRASCONN hConn, RASCONNSTATUS& status) override;
    std::string RasGetErrorString(uint32_t dwError) override;
    uint32_t RasHangUp(HRASCONN hConn) override;

    // Splits nmcli's terse output (one record a line, ':' and '\' escaped).
    static std::vector<std::string> ParseTerseLines(const std::string& strOutput);

private:
    struct Result {
        int nExit = -1; // exit status; -1: could not start, -2: timed out
        std::string strOutput;
    };
    Result Run(const std::vector<std::string>& args, int nTimeoutMs);
    static uint32_t ErrorOf(const Result& r);

    struct Link {
        std::string strName;
        bool bHangingUp = false;
    };

    std::string m_strNmcli;
    int m_nQueryTimeoutMs;
    int m_nDialTimeoutMs;
    std::mutex m_mutex;
    int m_nUsable = -1; // unknown until first asked
    std::map<HRASCONN, Link> m_links;
    HRASCONN m_hNext = 1;
};
