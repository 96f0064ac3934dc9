// SPDX-License-Identifier: GPL-3.0-or-later
// One dial-up connection through a provider: dial a phone book entry
// (its own number and credentials), wait until it is up, hang it up again.
#pragma once

#include "DialUpProvider.h"

#include <cstdint>
#include <memory>
#include <string>

class IClock;

class CRASConnection {
public:
    static constexpr uint32_t kSettleTimeMs = 4000;
    static constexpr int kConnectPolls = 32;
    static constexpr uint32_t kConnectPollMs = 250;
    static constexpr uint32_t kHangUpWaitMs = 3000;
    static constexpr int kHangUpPolls = 8;
    static constexpr uint32_t kHangUpPollMs = 250;

    // All waits go through the clock. pProvider null: no dial-up service.
    CRASConnection(IClock& clock, std::shared_ptr<IDialUpProvider> pProvider);

    // Dials m_strEntryName. Returns 1 when connected, else 0; sets the message.
    int Connect();
    // Returns 1 when the service confirmed that the connection is gone.
    int HangUp();
    int IsConnected() const { return m_bConnected; }
    const std::string& GetMessage() const { return m_strMessage; }
    HRASCONN GetHandle() const { return m_hConn; }

    void SetEntryName(const std::string& strName) { m_strEntryName = strName; }
    const std::string& GetEntryName() const { return m_strEntryName; }
    void SetSettleTime(uint32_t dwMs) { m_dwSettleTimeMs = dwMs; }

private:
    std::shared_ptr<IDialUpProvider> Provider() const;

    IClock& m_clock;
    std::shared_ptr<IDialUpProvider> m_pProvider;
    int m_bConnected = 0;
    HRASCONN m_hConn = 0;
    std::string m_strEntryName;
    std::string m_strMessage;
    uint32_t m_dwSettleTimeMs = kSettleTimeMs;
};
