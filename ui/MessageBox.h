// SPDX-License-Identifier: GPL-3.0-or-later
// Message boxes of the desktop program. Every box goes through here so that
// the texts stay in one place and tests can watch them instead of blocking
// on a modal box.
#pragma once

#include <functional>
#include <string>

class QWidget;

enum class EBoxIcon { None, Stop, Exclamation, Information };

struct SBoxRecord {
    std::string strText;
    std::string strTitle;
    EBoxIcon eIcon = EBoxIcon::None;
};

// Shows a modal box (OK only). The title defaults to "Pictova".
void ShowMessageBox(QWidget* pParent, const std::string& strText, EBoxIcon eIcon,
                    const std::string& strTitle = {});
// The configuration errors: a stop icon.
inline void ShowStopMessage(QWidget* pParent, const std::string& strText) {
    ShowMessageBox(pParent, strText, EBoxIcon::Stop);
}

// While a hook is set, boxes are handed to it instead of being shown.
using MessageHook = std::function<void(const SBoxRecord&)>;
void SetMessageHook(MessageHook hook);

// The standard texts of a refused number field.
std::string RangeMessage(long long nLow, long long nHigh);
std::string IntegerMessage();
