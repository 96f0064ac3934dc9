// SPDX-License-Identifier: GPL-3.0-or-later
#include "StartDialog.h"

#include "MessageBox.h"
#include "NumberText.h"
#include "SpinEdit.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

// Asks whether snapping starts now or at a given hour and minute, opening with values derived from
// the clock. The OK button leads to OnOk, which closes the dialog after the input passes its
// checks; otherwise a message appears and the dialog stays open. Choice() keeps the initial values
// until then. The clock is held by reference and must outlive the dialog.
CStartDialog::CStartDialog(IClock& clock, QWidget* pParent)
    : QDialog(pParent), m_pNow(new QRadioButton("Start automatic snapping now", this)),
      m_pAt(new QRadioButton("Begin snapping at the specified time:", this)),
      m_pHour(new CSpinEdit(0, 23, this)), m_pMinute(new CSpinEdit(0, 59, this)), m_clock(clock),
      m_choice(CStartChoice::Initial(clock.LocalTime())) {
    setWindowTitle("Starting Snapping...");
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(m_pNow, 0, 0, 1, 4);
    pGrid->addWidget(m_pAt, 1, 0, 1, 4);
    pGrid->addWidget(m_pHour, 2, 1);
    pGrid->addWidget(new QLabel(":", this), 2, 2);
    pGrid->addWidget(m_pMinute, 2, 3);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pGrid->addWidget(pButtons, 3, 0, 1, 4);
    m_pNow->setChecked(true);
    m_pHour->setText(QString::number(m_choice.nHour));
    m_pMinute->setText(QString::number(m_choice.nMinute));
    connect(pButtons->button(QDialogButtonBox::Ok), &QPushButton::clicked, this,
            &CStartDialog::OnOk);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

void CStartDialog::OnOk() {
    struct Field {
        CSpinEdit* pEdit;
        int nHigh;
        int* pnValue;
    };
    int nHour = 0, nMinute = 0;
    // Hour and minute are checked in turn whichever radio button is set, and the first bad one
    // stops the loop with its text selected for retyping. An hour of 24 brings the range message,
    // while text that is no integer brings the other.
    for (const Field& field : {Field{m_pHour, 23, &nHour}, Field{m_pMinute, 59, &nMinute}}) {
        long long nValue = 0;
        const bool bNumber = ParseInteger(field.pEdit->text().toStdString(), &nValue);
        if (!bNumber || nValue < 0 || nValue > field.nHigh) {
            ShowStopMessage(this, bNumber ? RangeMessage(0, field.nHigh) : IntegerMessage());
            field.pEdit->Edit()->setFocus();
            field.pEdit->Edit()->selectAll();
            return;
        }
        *field.pnValue = static_cast<int>(nValue);
    }
    CStartChoice choice;
    choice.bNow = m_pNow->isChecked() ? 1 : 0;
    choice.nHour = nHour;
    choice.nMinute = nMinute;
    // Seconds since midnight: 14:30 gives (14 * 60 + 30) * 60 = 52200.
    choice.nBeginAtSecond = (nHour * 60 + nMinute) * 60;
    // The clock is read again because time has passed since the dialog opened.
    if (!CStartChoice::IsStartTimeValid(choice, m_clock.LocalTime())) {
        ShowStopMessage(this, "The specified start time has already passed.\nIt needs to be "
                              "some point later than the current time.");
        return;
    }
    m_choice = choice;
    accept();
}
