// SPDX-License-Identifier: GPL-3.0-or-later
// "Add snapping period": from and until, in hours and minutes.
#pragma once

#include <QDialog>

class CSpinEdit;

class CAddPeriodDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAddPeriodDialog(QWidget* pParent = nullptr);

    int m_nFromHour = 0;
    int m_nFromMinute = 0;
    int m_nUntilHour = 0;
    int m_nUntilMinute = 0;

    CSpinEdit* m_pFromHour;
    CSpinEdit* m_pFromMinute;
    CSpinEdit* m_pUntilHour;
    CSpinEdit* m_pUntilMinute;

    // The period text of the four numbers, "%02d:%02d  -  %02d:%02d".
    QString PeriodText() const;
    void OnAllDay();
    // OK: the ranges, then the order of the two times.
    void OnOk();

private:
    bool Take(CSpinEdit* pEdit, int nHigh, int* pnValue);
};
