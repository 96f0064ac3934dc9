// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

// Edits the settings of the built-in web server and its live view. OnInitDialog shows the members,
// with numbers turned into text; OnKillActive turns them back and may refuse. It checks the three
// numbers before it changes a member, so a refused page keeps its former values as a set.
CWebPage::CWebPage(QWidget* pParent)
    : CPropertyPage("HTTP", pParent), m_pEnable(new QCheckBox("Enable HTTP (Web) server", this)),
      m_pPort(new QLineEdit(this)), m_pIndexPage(new QLineEdit(this)),
      m_pSystemName(new QLineEdit(this)), m_pListenAddress(new QLineEdit(this)),
      m_pLiveView(new QCheckBox("Live view (/live.mjpg, /live.jpg)", this)),
      m_pLiveRate(new QLineEdit(this)), m_pLiveMaxClients(new QLineEdit(this)),
      m_pLiveCaption(new QCheckBox("Caption on live frames", this)) {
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
    // The placeholder shows while the field is empty and is not part of text(), so an empty field
    // is stored as an empty string.
    m_pListenAddress->setPlaceholderText("every address");
    pGrid->addWidget(m_pLiveView, 5, 0, 1, 2);
    pGrid->addWidget(new QLabel("Frames per second:", this), 6, 0);
    pGrid->addWidget(m_pLiveRate, 6, 1);
    pGrid->addWidget(new QLabel("Most viewers:", this), 7, 0);
    pGrid->addWidget(m_pLiveMaxClients, 7, 1);
    pGrid->addWidget(m_pLiveCaption, 8, 0, 1, 2);
    pGrid->setRowStretch(9, 1);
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
}

bool CWebPage::OnKillActive() {
    // Numbers are read into locals first, so that a failure further down leaves the members
    // untouched. They are checked even when the server or the live view is switched off.
    int nPort = 0;
    if (!TakeNumber(m_pPort, &CSettings::m_nServerPort, &nPort))
        return false;
    int nRate = 0;
    int nMaxClients = 0;
    // The || stops at the first failure: with a bad frame rate, the viewer limit is not looked at
    // until the next attempt.
    if (!TakeNumber(m_pLiveRate, &CSettings::m_nLiveRate, &nRate) ||
        !TakeNumber(m_pLiveMaxClients, &CSettings::m_nLiveMaxClients, &nMaxClients))
        return false;
    m_nPort = nPort;
    m_nLiveRate = nRate;
    m_nLiveMaxClients = nMaxClients;
    m_strListenAddress = m_pListenAddress->text().trimmed().toStdString();
    m_bLiveView = m_pLiveView->isChecked() ? 1 : 0;
    m_bLiveCaption = m_pLiveCaption->isChecked() ? 1 : 0;
    m_bEnable = m_pEnable->isChecked() ? 1 : 0;
    m_strIndexPage = m_pIndexPage->text().toStdString();
    m_strSystemName = m_pSystemName->text().toStdString();
    return true;
}
