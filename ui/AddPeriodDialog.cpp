// SPDX-License-Identifier: GPL-3.0-or-later
#include "AddPeriodDialog.h"

#include "MessageBox.h"
#include "NumberText.h"
#include "SpinEdit.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Asks for a start and an end time through four spin edits and keeps the result in four public
// integers. The edits hold raw text; OnOk passes each one through Take, which checks it and stores
// the number, then compares the two times and only then accepts. PeriodText formats the stored
// integers, not the edits, so what the user typed shows up there only after OnOk has run.
CAddPeriodDialog::CAddPeriodDialog(QWidget* pParent)
    : QDialog(pParent), m_pFromHour(new CSpinEdit(0, 23, this)),
      m_pFromMinute(new CSpinEdit(0, 59, this)), m_pUntilHour(new CSpinEdit(0, 23, this)),
      m_pUntilMinute(new CSpinEdit(0, 59, this)) {
    setWindowTitle("Add snapping period");
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(new QLabel("From:", this), 0, 0);
    pGrid->addWidget(m_pFromHour, 0, 1);
    pGrid->addWidget(new QLabel(":", this), 0, 2);
    pGrid->addWidget(m_pFromMinute, 0, 3);
    pGrid->addWidget(new QLabel("Until:", this), 1, 0);
    pGrid->addWidget(m_pUntilHour, 1, 1);
    pGrid->addWidget(new QLabel(":", this), 1, 2);
    pGrid->addWidget(m_pUntilMinute, 1, 3);
    auto* pNote = new QLabel("Note: time is in 24-hour format (i.e. 5PM would be 17:00)", this);
    pNote->setWordWrap(true);
    pGrid->addWidget(pNote, 2, 0, 1, 4);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    auto* pAllDay = pButtons->addButton("&All day", QDialogButtonBox::ActionRole);
    pGrid->addWidget(pButtons, 3, 0, 1, 4);
    // OK goes to OnOk instead of accept, so input that fails a check leaves the dialog open.
    connect(pButtons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CAddPeriodDialog::OnOk);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(pAllDay, &QPushButton::clicked, this, &CAddPeriodDialog::OnAllDay);
    for (CSpinEdit* pEdit : {m_pFromHour, m_pFromMinute, m_pUntilHour, m_pUntilMinute})
        pEdit->setText("0");
}

QString CAddPeriodDialog::PeriodText() const {
    return QString::asprintf("%02d:%02d  -  %02d:%02d", m_nFromHour, m_nFromMinute, m_nUntilHour,
                             m_nUntilMinute);
}

// Changes only the edits; the integers follow when OK is pressed. The end is 23:59 because the
// hour field stops at 23.
void CAddPeriodDialog::OnAllDay() {
    m_pFromHour->setText("0");
    m_pFromMinute->setText("0");
    m_pUntilHour->setText("23");
    m_pUntilMinute->setText("59");
}

// Stores the number only if it parses and lies in 0 to nHigh; otherwise *pnValue keeps its old
// value. With nHigh 59, "75" gets the range message and "abc" the integer one.
bool CAddPeriodDialog::Take(CSpinEdit* pEdit, int nHigh, int* pnValue) {
    long long nValue = 0;
    const bool bNumber = ParseInteger(pEdit->text().toStdString(), &nValue);
    if (bNumber && nValue >= 0 && nValue <= nHigh) {
        *pnValue = static_cast<int>(nValue);
        return true;
    }
    ShowStopMessage(this, bNumber ? RangeMessage(0, nHigh) : IntegerMessage());
    // Selecting the rejected text lets the next keystroke replace it.
    pEdit->Edit()->setFocus();
    pEdit->Edit()->selectAll();
    return false;
}

void CAddPeriodDialog::OnOk() {
    // Evaluation stops at the first bad field, so one message appears at a time; fields before it
    // are already stored.
    if (!Take(m_pFromHour, 23, &m_nFromHour) || !Take(m_pFromMinute, 59, &m_nFromMinute) ||
        !Take(m_pUntilHour, 23, &m_nUntilHour) || !Take(m_pUntilMinute, 59, &m_nUntilMinute))
        return;
    // Equal times are refused, and so is a period across midnight: 22:00 to 06:00 fails because 22
    // > 6.
    if (m_nFromHour > m_nUntilHour ||
        (m_nFromHour == m_nUntilHour && m_nFromMinute >= m_nUntilMinute)) {
        ShowStopMessage(this, "Your ending time must be greater than your starting time.");
        return;
    }
    accept();
}
