// SPDX-License-Identifier: MIT
// The progress record the server hands to its host, and the receiver the
// host supplies to get it.
#pragma once

#include "netlume/Export.h"

#include <cstdint>
#include <string>

class CInformation;

// Message number the records are delivered with.
constexpr unsigned int WM_SERVER_INFO = 1125;

// The host's status window. Called synchronously on the server's threads; the
// record is valid only during the call and the receiver must not wait on the
// server while handling it.
class NETLUME_EXPORT IStatusWindow {
public:
    virtual ~IStatusWindow() = default;
    virtual long OnMessage(unsigned int nMessage, uintptr_t wParam, const CInformation* pInfo) = 0;
};

enum INFO_TYPE {
    INFO_CONNECTIONS = 0,
    INFO_CGI_REQUEST = 1,
    INFO_FILE_SENT = 2,
    INFO_SEND_FAILED = 3,
    INFO_NOT_FOUND = 4,
    INFO_SERVER_STARTED = 5,
    INFO_SERVER_STOPPED = 6,
    INFO_IMAGEMAP = 7,
    INFO_ERROR = 8,
};

class NETLUME_EXPORT CInformation {
public:
    CInformation() = default;
    explicit CInformation(IStatusWindow* pWnd) : m_pDestWnd(pWnd) {}
    CInformation(const CInformation&) = default;
    CInformation& operator=(const CInformation&) = default;
    CInformation& operator=(const CInformation* pOther);

    void SetDestHwnd(IStatusWindow* pWnd) { m_pDestWnd = pWnd; }
    // -1 without a destination, else the receiver's answer.
    long SendMsgToClient() const;

    // 0 "htm...", 1 "gif...", 2 "jpg...", else 3 (case-insensitive).
    static int DetermineType(const std::string& strExtension);

    int m_nType = 0;
    int m_nCount = 0;
    int m_nFileKind = 0;
    int m_nSize = 0;
    std::string m_strMessage;
    std::string m_strProgram;
    std::string m_strPath;
    std::string m_strQuery;
    IStatusWindow* m_pDestWnd = nullptr;
};
