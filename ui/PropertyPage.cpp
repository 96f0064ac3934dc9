// SPDX-License-Identifier: GPL-3.0-or-later
#include "PropertyPage.h"

#include "MessageBox.h"
#include "NumberText.h"
#include "SettingsTable.h"

#include <QLineEdit>

// Fills a page's controls once, at the first show or an earlier EnsureInitialised, through the
// derived page's OnInitDialog. The TakeNumber helpers serve the way back, when OnKillActive reads
// the controls. A bad value ends in Refuse, whose false the derived page passes on.
CPropertyPage::CPropertyPage(const QString& title, QWidget* pParent)
    : QWidget(pParent), m_strTitle(title) {
    setObjectName(title);
}

void CPropertyPage::EnsureInitialised() {
    if (m_bInitialised)
        return;
    // Set first, so a nested call during OnInitDialog returns at once.
    m_bInitialised = true;
    OnInitDialog();
}

void CPropertyPage::showEvent(QShowEvent* pEvent) {
    EnsureInitialised();
    QWidget::showEvent(pEvent);
}

bool CPropertyPage::TakeNumber(QLineEdit* pEdit, long long nLow, long long nHigh, int* pnValue) {
    long long nValue = 0;
    const bool bNumber = ParseInteger(pEdit->text().toStdString(), &nValue);
    // Compared before the cast: with a range of 0 to 100, 101 leaves *pnValue untouched.
    if (!bNumber || nValue < nLow || nValue > nHigh)
        return Refuse(pEdit, bNumber ? RangeMessage(nLow, nHigh) : IntegerMessage());
    *pnValue = static_cast<int>(nValue);
    return true;
}

bool CPropertyPage::Refuse(QLineEdit* pEdit, const std::string& strMessage) {
    ShowStopMessage(this, strMessage);
    pEdit->setFocus();
    pEdit->selectAll();
    return false;
}

bool CPropertyPage::TakeNumber(QLineEdit* pEdit, int CSettings::*pMember, int* pnValue) {
    const SettingField& field = SettingFor(pMember);
    return TakeNumber(pEdit, field.nLow, field.nHigh, pnValue);
}
