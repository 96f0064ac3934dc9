// SPDX-License-Identifier: GPL-3.0-or-later
// CWebPage, "HTTP": the built-in web server. (The file is not WebPage.h, which
// names the web page generator of the program's shell.)
#pragma once

#include "PropertyPage.h"

#include <string>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

class CWebPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CWebPage(QWidget* pParent = nullptr);

    int m_bEnable = 0;
    int m_nPort = 80; // 1 to 9999
    std::string m_strIndexPage;
    std::string m_strSystemName;
    std::string m_strListenAddress; // empty: every address
    int m_bLiveView = 0;
    int m_nLiveRate = 10;
    int m_nLiveMaxClients = 32;
    int m_bLiveCaption = 0;
    std::string m_strAccess; // Access: empty, open, viewers, public pictures
    int m_bAllowPlainLogin = 0;
    std::string m_strUsersFile; // where the Users... dialog keeps them

    QCheckBox* m_pEnable;
    QLineEdit* m_pPort;
    QLineEdit* m_pIndexPage;
    QLineEdit* m_pSystemName;
    QLineEdit* m_pListenAddress;
    QCheckBox* m_pLiveView;
    QLineEdit* m_pLiveRate;
    QLineEdit* m_pLiveMaxClients;
    QCheckBox* m_pLiveCaption;
    QComboBox* m_pAccess;
    QCheckBox* m_pAllowPlainLogin;
    QPushButton* m_pUsers;

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;
};
