// SPDX-License-Identifier: GPL-3.0-or-later
// The dial-up service, chosen at run time so the program also runs where
// there is none: then dial-up is simply unavailable. A provider offers the
// six operations the dial-up connection uses; the application owns one
// (MakeDialUpProvider) and hands it to the connection and the pages.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

using HRASCONN = uintptr_t; // 0: no connection

constexpr uint32_t RASCS_Connected = 0x2000;
constexpr uint32_t RASCS_Disconnected = 0x2001;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
// What RasEnumEntries answers when the caller's room is too small.
constexpr uint32_t ERROR_BUFFER_TOO_SMALL = 603;

// The record sizes the service checks, kept so every caller fills them alike.
constexpr uint32_t kRasDialParamsSize = 1052;
constexpr uint32_t kRasConnStatusSize = 160;
constexpr uint32_t kRasEntryNameSize = 264;

struct RASDIALPARAMS {
    uint32_t dwSize = kRasDialParamsSize;
    std::string szEntryName;
    std::string szPhoneNumber;
    std::string szUserName;
    std::string szPassword;
};

struct RASCONNSTATUS {
    uint32_t dwSize = kRasConnStatusSize;
    uint32_t rasconnstate = 0;
    uint32_t dwError = 0;
};

// Each call returns 0 on success or an error code.
class IDialUpProvider {
public:
    virtual ~IDialUpProvider() = default;
    // 1 when the service is there and all six operations can be used.
    virtual int IsUsable() = 0;
    // Names of the phone book entries, at most nMaxEntries of them (more is
    // ERROR_BUFFER_TOO_SMALL with an empty list).
    virtual uint32_t RasEnumEntries(std::vector<std::string>& names, size_t nMaxEntries) = 0;
    virtual uint32_t RasGetEntryDialParams(RASDIALPARAMS& params) = 0;
    // Dials synchronously: returns when the attempt has ended. May set the
    // handle even when it fails, so that a hang-up can release it.
    virtual uint32_t RasDial(const RASDIALPARAMS& params, HRASCONN& hConn) = 0;
    // ERROR_INVALID_HANDLE once the connection is gone.
    virtual uint32_t RasGetConnectStatus(HRASCONN hConn, RASCONNSTATUS& status) = 0;
    virtual std::string RasGetErrorString(uint32_t dwError) = 0;
    virtual uint32_t RasHangUp(HRASCONN hConn) = 0;
};

// The provider named by $PICTOVA_DIALUP: "networkmanager" (the default),
// "none" (null), or "fake", a scripted line that always connects. Reports
// nothing.
std::shared_ptr<IDialUpProvider> MakeDialUpProvider();
// 1 when there is a provider and it reports itself usable.
int IsRasAvailable(IDialUpProvider* pProvider);

// The phone book for the connection page: at most 32 names; an empty list
// when the service is unavailable or the call fails.
std::vector<std::string> EnumRasEntryNames(IDialUpProvider* pProvider);
