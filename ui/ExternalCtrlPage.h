// SPDX-License-Identifier: GPL-3.0-or-later
// "External Control": the URL called and the program run before and after
// each capture.
#pragma once

#include "PropertyPage.h"

#include <string>

class QCheckBox;
class QLineEdit;

class CExternalCtrlPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CExternalCtrlPage(QWidget* pParent = nullptr);

    int m_bPreCallUrl = 0;
    std::string m_strPreUrl;
    int m_bPreRun = 0;
    std::string m_strPreRunProgram;
    int m_bPostCallUrl = 0;
    std::string m_strPostUrl;
    int m_bPostRun = 0;
    std::string m_strPostRunProgram;

    QCheckBox* m_pChecks[4]; // pre URL, pre run, post URL, post run
    QLineEdit* m_pEdits[4];

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;
};
