// SPDX-License-Identifier: GPL-3.0-or-later
// An edit field with a spin button beside it. The buttons step within their
// range; the text itself is free, so a typed number outside the range is
// kept for the page to judge.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

class CSpinEdit : public QWidget {
    Q_OBJECT
public:
    CSpinEdit(int nLow, int nHigh, QWidget* pParent = nullptr);

    QString text() const;
    void setText(const QString& text);
    QLineEdit* Edit() const { return m_pEdit; }
    int Low() const { return m_nLow; }
    int High() const { return m_nHigh; }
    // One step of the spin button: +1 up, -1 down.
    void Step(int nDelta);

private:
    QLineEdit* m_pEdit;
    QToolButton* m_pUp;
    QToolButton* m_pDown;
    int m_nLow;
    int m_nHigh;
};
