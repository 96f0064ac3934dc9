// SPDX-License-Identifier: GPL-3.0-or-later
// CWebPage, "HTTP": the built-in web server, the web page's extra WebP and
// AVIF copies and the metrics. (The file is not WebPage.h, which names the
// web page generator of the program's shell.)
#pragma once

#include "PropertyPage.h"

#include <functional>
#include <string>
#include <utility>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CWebPage : public CPropertyPage {
    Q_OBJECT
public:
    // avifProblem: empty when AVIF pictures can be written, else why not.
    explicit CWebPage(std::function<std::string()> avifProblem = {}, QWidget* pParent = nullptr);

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
    std::string m_strExtraFormats; // "webp avif", either or both
    int m_bMetrics = 0;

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
    QCheckBox* m_pWebp;
    QCheckBox* m_pAvif;
    QLabel* m_pAvifNote;
    QCheckBox* m_pMetrics;

    // The HTTPS port the Web access page holds now: HTTP cannot take it too.
    void SetHttpsPort(std::function<int()> httpsPort) { m_httpsPort = std::move(httpsPort); }
    // The port as the page holds it now (its field once shown).
    int ShownPort() const;

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;

private:
    std::function<std::string()> m_avifProblem;
    std::function<int()> m_httpsPort;
    // What Extra Formats held: unchanged boxes keep its text as it stands.
    bool m_bHadWebp = false;
    bool m_bHadAvif = false;
};
