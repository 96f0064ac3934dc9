// SPDX-License-Identifier: GPL-3.0-or-later
#include "MessageBox.h"

#include <QMessageBox>
#include <QString>

namespace {

// Sends message texts to a modal Qt box or, while a hook is set, to that hook, which then returns
// without blocking. The hook lives in a function-local static, so it is built on first use and can
// be set at any point of program start.
MessageHook& Hook() {
    static MessageHook hook;
    return hook;
}

} // namespace

void SetMessageHook(MessageHook hook) {
    Hook() = std::move(hook);
}

void ShowMessageBox(QWidget* pParent, const std::string& strText, EBoxIcon eIcon,
                    const std::string& strTitle) {
    const std::string title = strTitle.empty() ? std::string("Pictova") : strTitle;
    if (Hook()) {
        // The record is a temporary that ends with this call, so a hook that wants to keep it must
        // copy it. The title in it is already the defaulted one.
        Hook()({strText, title, eIcon});
        return;
    }
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (eIcon) {
    case EBoxIcon::Stop:
        icon = QMessageBox::Critical;
        break;
    case EBoxIcon::Exclamation:
        icon = QMessageBox::Warning;
        break;
    case EBoxIcon::Information:
        icon = QMessageBox::Information;
        break;
    case EBoxIcon::None:
        break;
    }
    QMessageBox box(icon, QString::fromStdString(title), QString::fromStdString(strText),
                    QMessageBox::Ok, pParent);
    box.exec();
}

std::string RangeMessage(long long nLow, long long nHigh) {
    return "Please enter an integer between " + std::to_string(nLow) + " and " +
           std::to_string(nHigh) + ".";
}

std::string IntegerMessage() {
    return "Please enter an integer.";
}
