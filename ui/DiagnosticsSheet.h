// SPDX-License-Identifier: GPL-3.0-or-later
// The diagnostic assistant: five pages that collect who reports, the
// problem, the machine and the settings, then send the report or put it on
// the clipboard.
#pragma once

#include "DiagnosticsReport.h"

#include <QWizard>
#include <functional>
#include <string>

class CSettings;
class IClock;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;

class CDiagnosticsSheet : public QWizard {
    Q_OBJECT
public:
    enum { kIdentification, kProblem, kSystem, kInterface, kAlmostDone };

    CDiagnosticsSheet(CSettings& settings, std::string strInterface, IClock& clock,
                      QWidget* pParent = nullptr);

    // The report from what the pages hold now.
    SProblemReport Report() const;
    std::string ReportText() const;
    // 1 when the send choice is made, 0 for the clipboard.
    int SendChosen() const;
    // Delivers the report as chosen; called once the wizard ended with Finish.
    void Deliver();
    // Replace the real delivery (tests).
    std::function<void(const std::string& strEmail, const std::string& strReport)> m_send;

    // Page 1 left with Next: the identification into the settings and the profile.
    void StoreIdentification();

    QLineEdit* m_pName;
    QLineEdit* m_pEmail;
    QLineEdit* m_pPhone;
    QComboBox* m_pProblemType;
    QPlainTextEdit* m_pDescription;
    QCheckBox* m_pRepeatable;
    QPlainTextEdit* m_pSystem;
    QPlainTextEdit* m_pSettingsDump;
    QButtonGroup* m_pDelivery;

private:
    CSettings& m_settings;
    std::string m_strInterface;
    IClock& m_clock;
};
