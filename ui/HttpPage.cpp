// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpPage.h"

#include "UsersDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

CWebPage::CWebPage(QWidget* pParent)
    : CPropertyPage("HTTP", pParent), m_pEnable(new QCheckBox("Enable HTTP (Web) server", this)),
      m_pPort(new QLineEdit(this)), m_pIndexPage(new QLineEdit(this)),
      m_pSystemName(new QLineEdit(this)), m_pListenAddress(new QLineEdit(this)),
      m_pLiveView(new QCheckBox("Live view (/live.mjpg, /live.jpg)", this)),
      m_pLiveRate(new QLineEdit(this)), m_pLiveMaxClients(new QLineEdit(this)),
      m_pLiveCaption(new QCheckBox("Caption on live frames", this)),
      m_pAccess(new QComboBox(this)),
      m_pAllowPlainLogin(new QCheckBox("Take passwords over plain HTTP from other machines", this)),
      m_pUsers(new QPushButton("&Users...", this)) {
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(m_pEnable, 0, 0, 1, 2);
    pGrid->addWidget(new QLabel("Port:", this), 1, 0);
    pGrid->addWidget(m_pPort, 1, 1);
    pGrid->addWidget(new QLabel("URL doc name:", this), 2, 0);
    pGrid->addWidget(m_pIndexPage, 2, 1);
    pGrid->addWidget(new QLabel("System name:", this), 3, 0);
    pGrid->addWidget(m_pSystemName, 3, 1);
    pGrid->addWidget(new QLabel("Listen address:", this), 4, 0);
    pGrid->addWidget(m_pListenAddress, 4, 1);
    m_pListenAddress->setPlaceholderText("every address");
    pGrid->addWidget(m_pLiveView, 5, 0, 1, 2);
    pGrid->addWidget(new QLabel("Frames per second:", this), 6, 0);
    pGrid->addWidget(m_pLiveRate, 6, 1);
    pGrid->addWidget(new QLabel("Most viewers:", this), 7, 0);
    pGrid->addWidget(m_pLiveMaxClients, 7, 1);
    pGrid->addWidget(m_pLiveCaption, 8, 0, 1, 2);
    // The Access values, as the profile holds them, behind their captions.
    m_pAccess->addItem("Open until a user is added", QString());
    m_pAccess->addItem("Open to everyone", QString("open"));
    m_pAccess->addItem("Users only", QString("viewers"));
    m_pAccess->addItem("Page and pictures open, live view for users", QString("public pictures"));
    pGrid->addWidget(new QLabel("Access:", this), 9, 0);
    pGrid->addWidget(m_pAccess, 9, 1);
    pGrid->addWidget(m_pUsers, 9, 2);
    pGrid->addWidget(m_pAllowPlainLogin, 10, 0, 1, 3);
    pGrid->setRowStretch(11, 1);
    connect(m_pUsers, &QPushButton::clicked, this, [this] {
        CUsersDialog dialog(m_strUsersFile, this);
        dialog.exec();
    });
}

void CWebPage::OnInitDialog() {
    m_pEnable->setChecked(m_bEnable);
    m_pPort->setText(QString::number(m_nPort));
    m_pIndexPage->setText(QString::fromStdString(m_strIndexPage));
    m_pSystemName->setText(QString::fromStdString(m_strSystemName));
    m_pListenAddress->setText(QString::fromStdString(m_strListenAddress));
    m_pLiveView->setChecked(m_bLiveView);
    m_pLiveRate->setText(QString::number(m_nLiveRate));
    m_pLiveMaxClients->setText(QString::number(m_nLiveMaxClients));
    m_pLiveCaption->setChecked(m_bLiveCaption);
    int nAccess = m_pAccess->findData(QString::fromStdString(m_strAccess).toLower());
    if (nAccess < 0) { // a hand-edited value the list lacks stays as it is
        m_pAccess->addItem(QString::fromStdString(m_strAccess), QString::fromStdString(m_strAccess));
        nAccess = m_pAccess->count() - 1;
    }
    m_pAccess->setCurrentIndex(nAccess);
    m_pAllowPlainLogin->setChecked(m_bAllowPlainLogin);
    m_pUsers->setEnabled(!m_strUsersFile.empty());
}

bool CWebPage::OnKillActive() {
    int nPort = 0;
    if (!TakeNumber(m_pPort, &CSettings::m_nServerPort, &nPort))
        return false;
    int nRate = 0;
    int nMaxClients = 0;
    if (!TakeNumber(m_pLiveRate, &CSettings::m_nLiveRate, &nRate) ||
        !TakeNumber(m_pLiveMaxClients, &CSettings::m_nLiveMaxClients, &nMaxClients))
        return false;
    m_nPort = nPort;
    m_nLiveRate = nRate;
    m_nLiveMaxClients = nMaxClients;
    m_strListenAddress = m_pListenAddress->text().trimmed().toStdString();
    m_bLiveView = m_pLiveView->isChecked() ? 1 : 0;
    m_bLiveCaption = m_pLiveCaption->isChecked() ? 1 : 0;
    m_strAccess = m_pAccess->currentData().toString().toStdString();
    m_bAllowPlainLogin = m_pAllowPlainLogin->isChecked() ? 1 : 0;
    m_bEnable = m_pEnable->isChecked() ? 1 : 0;
    m_strIndexPage = m_pIndexPage->text().toStdString();
    m_strSystemName = m_pSystemName->text().toStdString();
    return true;
}
