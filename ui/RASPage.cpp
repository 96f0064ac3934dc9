// SPDX-License-Identifier: GPL-3.0-or-later
#include "RASPage.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

// Offers a choice between the established network and a dial-up entry, with a combo box that also
// takes a typed name. The public fields have to be filled before OnInitDialog copies them into the
// controls; OnKillActive copies the controls back and sets m_bAccepted. Without dial-up service
// the related controls are greyed but still show the stored values, so these survive the round
// trip.
CRASPage::CRASPage(bool bRasAvailable, std::vector<std::string> arrEntries, QWidget* pParent)
    : CPropertyPage("Connections", pParent), m_pChoice(new QButtonGroup(this)),
      m_pDialUp(new QRadioButton("Connect through dial-up interface", this)),
      m_pEntries(new QComboBox(this)),
      m_pHangUp(new QCheckBox("Hang up when the upload is done", this)),
      m_bRasAvailable(bRasAvailable), m_arrEntries(std::move(arrEntries)) {
    auto* pLayout = new QVBoxLayout(this);
    auto* pNetwork = new QRadioButton("Connect via established network", this);
    m_pChoice->addButton(pNetwork, 0);
    m_pChoice->addButton(m_pDialUp, 1);
    m_pEntries->setEditable(true);
    m_pEntries->setInsertPolicy(QComboBox::NoInsert);
    pLayout->addWidget(pNetwork);
    pLayout->addWidget(m_pDialUp);
    pLayout->addWidget(new QLabel("Connection:", this));
    pLayout->addWidget(m_pEntries);
    pLayout->addWidget(m_pHangUp);
    pLayout->addStretch();
}

void CRASPage::OnInitDialog() {
    // An id other than 0 or 1 finds no button, so neither choice is set and checkedId() later
    // gives -1.
    if (QAbstractButton* pButton = m_pChoice->button(m_nUseNetwork))
        pButton->setChecked(true);
    m_pHangUp->setChecked(m_bHangUp);
    m_pEntries->setEditText(QString::fromStdString(m_strEntryName));
    if (!m_bRasAvailable) {
        m_pDialUp->setEnabled(false);
        m_pEntries->setEnabled(false);
        m_pHangUp->setEnabled(false);
        return;
    }
    QStringList names;
    for (const std::string& name : m_arrEntries)
        names << QString::fromStdString(name);
    names.sort(Qt::CaseInsensitive);
    m_pEntries->addItems(names);
    // Filling an empty combo box can select its first entry and overwrite the edit text, so the
    // stored name is put back here. The match ignores case: a stored "office" selects "Office",
    // and that spelling is then saved.
    const int nMatch =
        m_pEntries->findText(QString::fromStdString(m_strEntryName), Qt::MatchFixedString);
    if (nMatch >= 0)
        m_pEntries->setCurrentIndex(nMatch);
    else
        m_pEntries->setEditText(QString::fromStdString(m_strEntryName));
}

bool CRASPage::OnKillActive() {
    m_nUseNetwork = m_pChoice->checkedId();
    m_strEntryName = m_pEntries->currentText().toStdString();
    m_bHangUp = m_pHangUp->isChecked() ? 1 : 0;
    m_bAccepted = 1;
    return true;
}
