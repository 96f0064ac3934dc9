// SPDX-License-Identifier: GPL-3.0-or-later
// One page of a configuration sheet. A page keeps its own copies of the
// values it edits (public fields, in the types of its controls); it fills its
// controls from them when it is first shown and reads them back when it is
// left, refusing to be left while a value is out of its range.
#pragma once

#include "Settings.h"

#include <QString>
#include <QWidget>
#include <string>

class QLineEdit;
class QShowEvent;

class CPropertyPage : public QWidget {
    Q_OBJECT
public:
    explicit CPropertyPage(const QString& title, QWidget* pParent = nullptr);

    const QString& Title() const { return m_strTitle; }
    // Fills the controls from the fields the first time the page is shown.
    void EnsureInitialised();
    bool IsInitialised() const { return m_bInitialised; }
    // Reads the controls into the fields; false (after the message) when a
    // value must be corrected first. A page never shown has nothing to read.
    bool KillActive() { return !m_bInitialised || OnKillActive(); }

protected:
    virtual void OnInitDialog() = 0;
    virtual bool OnKillActive() = 0;
    void showEvent(QShowEvent* pEvent) override;

    // A number field with a range: the value, or false after the range
    // message with the field focused and selected.
    bool TakeNumber(QLineEdit* pEdit, long long nLow, long long nHigh, int* pnValue);
    // The same with the range the settings table gives the member.
    bool TakeNumber(QLineEdit* pEdit, int CSettings::*pMember, int* pnValue);
    // A value the page cannot take: false after the stop message, with the
    // field focused and selected.
    bool Refuse(QLineEdit* pEdit, const std::string& strMessage);

private:
    QString m_strTitle;
    bool m_bInitialised = false;
};
