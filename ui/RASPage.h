// SPDX-License-Identifier: GPL-3.0-or-later
// "Connections": the established network, or a dial-up entry dialled
// before each upload and hung up after it.
#pragma once

#include "PropertyPage.h"

#include <string>
#include <vector>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QRadioButton;

class CRASPage : public CPropertyPage {
    Q_OBJECT
public:
    CRASPage(bool bRasAvailable, std::vector<std::string> arrEntries, QWidget* pParent = nullptr);

    int m_nUseNetwork = 0; // 0 network, 1 dial-up
    std::string m_strEntryName;
    int m_bHangUp = 0;
    // Set once the page was visited and its values accepted.
    int m_bAccepted = 0;

    QButtonGroup* m_pChoice;
    QRadioButton* m_pDialUp;
    QComboBox* m_pEntries;
    QCheckBox* m_pHangUp;

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;

private:
    bool m_bRasAvailable;
    std::vector<std::string> m_arrEntries;
};
