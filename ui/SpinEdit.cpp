// SPDX-License-Identifier: GPL-3.0-or-later
#include "SpinEdit.h"

#include "NumberText.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

// Joins a line edit and two small arrow buttons into one control. A click, or holding a button
// down, goes through Step, which reads the text, adds the change and writes back a value within
// the range. Text set or typed directly is not clamped, and focus given to the control passes to
// the edit.
CSpinEdit::CSpinEdit(int nLow, int nHigh, QWidget* pParent)
    : QWidget(pParent), m_pEdit(new QLineEdit(this)), m_pUp(new QToolButton(this)),
      m_pDown(new QToolButton(this)), m_nLow(nLow), m_nHigh(nHigh) {
    auto* pLayout = new QHBoxLayout(this);
    pLayout->setContentsMargins(0, 0, 0, 0);
    pLayout->setSpacing(0);
    pLayout->addWidget(m_pEdit);
    auto* pButtons = new QVBoxLayout;
    pButtons->setSpacing(0);
    m_pUp->setArrowType(Qt::UpArrow);
    m_pDown->setArrowType(Qt::DownArrow);
    for (QToolButton* pButton : {m_pUp, m_pDown}) {
        pButton->setAutoRepeat(true);
        pButton->setFixedSize(16, 11);
        pButtons->addWidget(pButton);
    }
    pLayout->addLayout(pButtons);
    connect(m_pUp, &QToolButton::clicked, this, [this] { Step(1); });
    connect(m_pDown, &QToolButton::clicked, this, [this] { Step(-1); });
    setFocusProxy(m_pEdit);
}

QString CSpinEdit::text() const {
    return m_pEdit->text();
}

void CSpinEdit::setText(const QString& text) {
    m_pEdit->setText(text);
}

void CSpinEdit::Step(int nDelta) {
    // The sum is made in 64 bits so that stepping at the limit of int cannot overflow. With a
    // range of 0 to 59, a typed 75 stepped down gives 74, which is clamped to 59.
    const long long nValue = static_cast<long long>(DecimalPrefix(text().toStdString())) + nDelta;
    const long long nClamped = std::clamp<long long>(nValue, m_nLow, m_nHigh);
    m_pEdit->setText(QString::number(nClamped));
}
