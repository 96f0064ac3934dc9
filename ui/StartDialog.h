// SPDX-License-Identifier: GPL-3.0-or-later
// "Starting Snapping...": start now, or at a time of day.
#pragma once

#include "MainFrame.h"

#include <QDialog>

class CSpinEdit;
class QRadioButton;

class CStartDialog : public QDialog {
    Q_OBJECT
public:
    // The clock gives the opening values and the time OK is judged by.
    explicit CStartDialog(IClock& clock, QWidget* pParent = nullptr);

    const CStartChoice& Choice() const { return m_choice; }
    void OnOk();

    QRadioButton* m_pNow;
    QRadioButton* m_pAt;
    CSpinEdit* m_pHour;
    CSpinEdit* m_pMinute;

private:
    IClock& m_clock;
    CStartChoice m_choice;
};
