// SPDX-License-Identifier: GPL-3.0-or-later
#include "SchedulePage.h"

#include "AddPeriodDialog.h"
#include "OfflineImageDialog.h"
#include "Settings.h"

#include <QCheckBox>
#include <QFont>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

// Edits the weekdays and time periods for captures, and opens the offline picture dialog.
// OnInitDialog loads the public fields into the controls and OnKillActive reads them back, so
// added or deleted periods live in the list widget until then. The offline picture takes another
// path: OnOfflineImage writes to the shared CSettings as soon as its dialog is confirmed. The
// settings object is held by reference and must outlive the page.
CSchedulePage::CSchedulePage(CSettings& settings, QWidget* pParent)
    : CPropertyPage("Schedule", pParent),
      m_pUseSchedule(new QCheckBox("Snap only during periods defined on this page", this)),
      m_pPeriods(new QListWidget(this)), m_settings(settings) {
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pUseSchedule);
    auto* pBody = new QHBoxLayout;
    auto* pDaysBox = new QGroupBox("Days", this);
    auto* pDaysLayout = new QVBoxLayout(pDaysBox);
    // The order has to match m_bDays, as both use the same index: 0 is Monday and 5 is Saturday.
    const char* const kDays[7] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                  "Friday", "Saturday", "Sunday"};
    for (int i = 0; i < 7; ++i) {
        m_pDays[i] = new QCheckBox(kDays[i], this);
        pDaysLayout->addWidget(m_pDays[i]);
    }
    pBody->addWidget(pDaysBox);
    auto* pPeriodsBox = new QGroupBox("Periods", this);
    auto* pPeriodsLayout = new QGridLayout(pPeriodsBox);
    QFont font("Courier New", 10);
    // If Courier New is not installed, the hint steers the font choice to another monospaced face,
    // which keeps the period texts aligned.
    font.setStyleHint(QFont::Monospace);
    font.setFixedPitch(true);
    m_pPeriods->setFont(font);
    pPeriodsLayout->addWidget(m_pPeriods, 0, 0, 1, 2);
    auto* pAdd = new QPushButton("&Add", this);
    auto* pDelete = new QPushButton("Delete", this);
    pPeriodsLayout->addWidget(pAdd, 1, 0);
    pPeriodsLayout->addWidget(pDelete, 1, 1);
    pBody->addWidget(pPeriodsBox, 1);
    pLayout->addLayout(pBody);
    auto* pOffline = new QPushButton("Offline Image", this);
    pLayout->addWidget(pOffline, 0, Qt::AlignLeft);
    connect(pAdd, &QPushButton::clicked, this, &CSchedulePage::OnAdd);
    connect(pDelete, &QPushButton::clicked, this, &CSchedulePage::OnDelete);
    connect(pOffline, &QPushButton::clicked, this, &CSchedulePage::OnOfflineImage);
}

void CSchedulePage::OnInitDialog() {
    m_pUseSchedule->setChecked(m_bUseSchedule);
    for (int i = 0; i < 7; ++i)
        m_pDays[i]->setChecked(m_bDays[i]);
    // Emptied first, so that a repeated call does not list the periods twice.
    m_pPeriods->clear();
    for (const std::string& period : m_arrPeriods)
        m_pPeriods->addItem(QString::fromStdString(period));
}

bool CSchedulePage::OnKillActive() {
    m_bUseSchedule = m_pUseSchedule->isChecked() ? 1 : 0;
    for (int i = 0; i < 7; ++i)
        m_bDays[i] = m_pDays[i]->isChecked() ? 1 : 0;
    // Rebuilt from the list in its displayed order, since additions and deletions change the
    // widget and not this vector.
    m_arrPeriods.clear();
    for (int i = 0; i < m_pPeriods->count(); ++i)
        m_arrPeriods.push_back(m_pPeriods->item(i)->text().toStdString());
    return true;
}

void CSchedulePage::AppendPeriod(const QString& text) {
    m_pPeriods->addItem(text);
}

void CSchedulePage::OnAdd() {
    CAddPeriodDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        AppendPeriod(dialog.PeriodText());
}

void CSchedulePage::OnDelete() {
    const int nRow = m_pPeriods->currentRow();
    // A list can have a current row that is not selected, so both are checked before anything is
    // removed. takeItem hands ownership to the caller, hence the delete.
    if (nRow >= 0 && m_pPeriods->currentItem() && m_pPeriods->currentItem()->isSelected())
        delete m_pPeriods->takeItem(nRow);
}

void CSchedulePage::OnOfflineImage() {
    COfflineImageDialog dialog(m_settings.m_bOfflineEnabled, m_settings.m_strOfflineFileName, this);
    const bool bOk =
        m_runOfflineDialog ? m_runOfflineDialog(dialog) : dialog.exec() == QDialog::Accepted;
    // Cancelling leaves both offline settings as they were.
    if (!bOk)
        return;
    m_settings.SetOfflineEnabled(dialog.Enabled());
    m_settings.SetOfflineFileName(dialog.FileName());
}
