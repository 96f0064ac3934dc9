// SPDX-License-Identifier: GPL-3.0-or-later
// "Web access": the web server's HTTPS port with its certificate and key,
// the redirect of plain HTTP to it, and how viewers behind a reverse proxy
// are counted and logged. A certificate and key are tried before they are
// taken, with the line the server would give at start.
#pragma once

#include "PropertyPage.h"

#include <functional>
#include <string>
#include <utility>

class QCheckBox;
class QLineEdit;
class QPushButton;

class CWebAccessPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CWebAccessPage(QWidget* pParent = nullptr);

    int m_nHttpsPort = 0; // 0: no HTTPS
    std::string m_strCertFile;
    std::string m_strKeyFile;
    int m_bRedirectHttp = 0;
    int m_nLivePerAddress = 4; // 0: no limit
    std::string m_strTrustedProxies;
    int m_bLogForwarded = 0;
    int m_bControlPage = 0;

    QLineEdit* m_pHttpsPort;
    QLineEdit* m_pCertFile;
    QPushButton* m_pCertBrowse;
    QLineEdit* m_pKeyFile;
    QPushButton* m_pKeyBrowse;
    QCheckBox* m_pRedirectHttp;
    QLineEdit* m_pLivePerAddress;
    QLineEdit* m_pTrustedProxies;
    QCheckBox* m_pLogForwarded;
    QCheckBox* m_pControlPage;

    // The HTTP port the HTTP page holds now: HTTPS cannot take it too.
    void SetHttpPort(std::function<int()> httpPort) { m_httpPort = std::move(httpPort); }
    // The HTTPS port as the page holds it now (its field once shown).
    int ShownHttpsPort() const;

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;

private:
    void Browse(QLineEdit* pEdit, const QString& title);

    std::function<int()> m_httpPort;
};
