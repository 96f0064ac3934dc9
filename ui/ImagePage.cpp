// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImagePage.h"

#include "NumberText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <algorithm>

namespace {

// Printer-port devices and their capture modes have no driver here: the two
// lists are not shown, and their values go on to the profile unchanged.
constexpr bool kShowPortAndMode = false;

} // namespace

// Builds one row per slider, then the check box, the two lists and the button. A slider runs from
// 0 to 100 while the page's values run from -50 to 50, so 50 is added on the way in and taken off
// on the way out. The value labels stay blank until OnInitDialog writes them.
CImagePage::CImagePage(QWidget* pParent)
    : CPropertyPage("Image", pParent), m_pNegative(new QCheckBox("Negative", this)),
      m_pMode(new QComboBox(this)), m_pPort(new QComboBox(this)) {
    auto* pGrid = new QGridLayout(this);
    const char* const kLabels[kSliders] = {"Brightness:", "Contrast:", "Red:", "Green:", "Blue:"};
    for (int i = 0; i < kSliders; ++i) {
        m_pSliders[i] = new QSlider(Qt::Horizontal, this);
        m_pSliders[i]->setRange(0, 100);
        m_pValues[i] = new QLabel(this);
        m_pValues[i]->setMinimumWidth(30);
        pGrid->addWidget(new QLabel(kLabels[i], this), i, 0);
        pGrid->addWidget(m_pSliders[i], i, 1);
        pGrid->addWidget(m_pValues[i], i, 2);
        // i is captured by value, since the loop variable is gone when the slot runs. Position 70
        // reads "20".
        connect(m_pSliders[i], &QSlider::valueChanged, this, [this, i](int nPosition) {
            m_pValues[i]->setText(QString::asprintf("%d", nPosition - 50));
        });
    }
    pGrid->addWidget(m_pNegative, kSliders, 1);
    m_pMode->addItems({"Moving Images", "Still Images", "High Quality", "Highest Quality"});
    m_pPort->addItems({"1", "2", "3", "4"});
    auto* pModeLabel = new QLabel("Capture mode:", this);
    auto* pPortLabel = new QLabel("Printer port:", this);
    pGrid->addWidget(pModeLabel, kSliders + 1, 0);
    pGrid->addWidget(m_pMode, kSliders + 1, 1);
    pGrid->addWidget(pPortLabel, kSliders + 2, 0);
    pGrid->addWidget(m_pPort, kSliders + 2, 1);
    // The lists are built and filled even when hidden, because OnInitDialog and OnKillActive pass
    // the mode and port through them.
    for (QWidget* pWidget :
         std::initializer_list<QWidget*>{pModeLabel, m_pMode, pPortLabel, m_pPort})
        pWidget->setVisible(kShowPortAndMode);
    auto* pReset = new QPushButton("Reset", this);
    pGrid->addWidget(pReset, kSliders + 3, 2);
    pGrid->setRowStretch(kSliders + 4, 1);
    connect(pReset, &QPushButton::clicked, this, &CImagePage::OnReset);
}

// Maps a slider index to its text. The order must match the enum and kLabels, not the order in
// which the members are declared. nSlider must be below kSliders, as it is not checked.
std::string* CImagePage::Field(int nSlider) {
    std::string* const kFields[kSliders] = {&m_strBrightness, &m_strContrast, &m_strRed,
                                            &m_strGreen, &m_strBlue};
    return kFields[nSlider];
}

void CImagePage::OnInitDialog() {
    for (int i = 0; i < kSliders; ++i) {
        const int nValue = DecimalPrefix(*Field(i));
        // A value outside the range is pulled to the nearest end: "80" gives 130, clamped to 100,
        // and OnKillActive then stores "50".
        m_pSliders[i]->setValue(std::clamp(nValue + 50, 0, 100));
        // Written directly because valueChanged is not emitted when the position stays the same: a
        // value of -50 is position 0, where a new slider already stands.
        m_pValues[i]->setText(QString::asprintf("%d", m_pSliders[i]->value() - 50));
    }
    m_pNegative->setChecked(m_bNegative);
    m_pMode->setCurrentIndex(std::clamp(m_nSnappyMode, 0, 3));
    // Ports count from 1 and list rows from 0; OnKillActive adds the 1 back.
    m_pPort->setCurrentIndex(std::clamp(m_nSnappyPort - 1, 0, 3));
}

// Nothing on this page can hold an invalid entry, so leaving it is not refused.
bool CImagePage::OnKillActive() {
    for (int i = 0; i < kSliders; ++i)
        *Field(i) = NumberToText(m_pSliders[i]->value() - 50);
    m_bNegative = m_pNegative->isChecked() ? 1 : 0;
    m_nSnappyMode = m_pMode->currentIndex();
    m_nSnappyPort = m_pPort->currentIndex() + 1;
    return true;
}

// Position 50 is value 0. The labels follow through valueChanged, while the page's fields change
// later, in OnKillActive. Mode and port are left as they are.
void CImagePage::OnReset() {
    for (QSlider* pSlider : m_pSliders)
        pSlider->setValue(50);
    m_pNegative->setChecked(false);
}
