// SPDX-License-Identifier: GPL-3.0-or-later
// What the upload thread shows: status lines and the main window's title.
// The main window implements it by posting to its own thread; tests record.
#pragma once

#include <string>

class IFtpView {
public:
    virtual ~IFtpView() = default;
    // One line of the status window.
    virtual void ShowStatus(const std::string& strText) = 0;
    // The main window's title text.
    virtual void SetTitle(const std::string& strTitle) = 0;
    // Developer trace (level 0 errors, 2 progress); never shown to the user.
    virtual void Trace(int /*nLevel*/, const std::string& /*strText*/) {}
};
