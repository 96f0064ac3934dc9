#include "HttpPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

CWebPage::CWebPage(QWidget* pParent)
    : CPropertyPage("HTTP", pParent), m_pEnable(new QCheckBox("Enable HTTP (Web) server", this)),
      m_pPort(new QLineEdit(this)), m_pIndexPage(new QLineEdit(this)),
      m_pSystemName(new QLineEdit(this)) {
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(m_pEnable, 0, 0, 1, 2);
    pGrid->addWidget(new QLabel("Port:", this), 1, 0);
    pGrid->addWidget(m_pPort, 1, 1);
    pGrid->addWidget(new QLabel("URL doc name:", this), 2, 0);
    pGrid->addWidget(m_pIndexPage, 2, 1);
    pGrid->addWidget(new QLabel("System name:", this), 3, 0);
    pGrid->addWidget(m_pSystemName, 3, 1);
    pGrid->setRowStretch(4, 1);
}

void CWebPage::OnInitDialog() {
    m_pEnable->setChecked(m_bEnable);
    m_pPort->setText(QString::number(m_nPort));
    m_pIndexPage->setText(QString::fromStdString(m_strIndexPage));
    m_pSystemName->setText(QString::fromStdString(m_strSystemName));
}

bool CWebPage::OnKillActive() {
    int nPort = 0;
    if (!TakeNumber(m_pPort, &CSettings::m_nServerPort, &nPort))
        return false;
    m_nPort = nPort;
    m_bEnable = m_pEnable->isChecked() ? 1 : 0;
    m_strIndexPage = m_pIndexPage->text().toStdString();
    m_strSystemName = m_pSystemName->text().toStdString();
    return true;
}
