// SPDX-License-Identifier: GPL-3.0-or-later
#include "FormatPage.h"

#include "SettingsTable.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QSlider>
#include <QVBoxLayout>

// Offers the picture format, quality and greyscale choice as radio buttons, a slider and a check
// box. The constructor builds the controls and ties the number beside the slider to its movement.
// OnInitDialog then carries the public members into the controls, and OnKillActive carries the
// controls back into the members, which are what the owner of the page reads and writes.
CFormatPage::CFormatPage(QWidget* pParent)
    : CPropertyPage("Format", pParent), m_pFormats(new QButtonGroup(this)),
      m_pQuality(new QSlider(Qt::Horizontal, this)), m_pQualityValue(new QLabel(this)),
      m_pGrayscale(new QCheckBox("Grayscale", this)) {
    auto* pLayout = new QVBoxLayout(this);
    auto* pFormatBox = new QGroupBox("Format", this);
    auto* pFormatLayout = new QVBoxLayout(pFormatBox);
    int nCode = 0;
    for (const char* pszLabel :
         {"Windows 24-bit BMP", "CompuServe GIF", "JPEG", "PNG", "WebP", "AVIF"}) {
        auto* pRadio = new QRadioButton(pszLabel, this);
        // The button's id is its place in the list and also the m_nFormat value: BMP gets 0, JPEG
        // 2, AVIF 5. A label put in the middle would shift the ids after it and change what stored
        // formats mean.
        m_pFormats->addButton(pRadio, nCode++);
        pFormatLayout->addWidget(pRadio);
    }
    pLayout->addWidget(pFormatBox);
    auto* pQualityBox = new QGroupBox("Image Quality", this);
    auto* pQualityLayout = new QGridLayout(pQualityBox);
    const SettingField& quality = SettingFor(&CSettings::m_nImageQuality);
    // The limits come from the settings table, so slider and setting share one range.
    m_pQuality->setRange(static_cast<int>(quality.nLow), static_cast<int>(quality.nHigh));
    m_pQuality->setTickInterval(15);
    m_pQuality->setTickPosition(QSlider::TicksBelow);
    m_pQualityValue->setMinimumWidth(30);
    pQualityLayout->addWidget(m_pQuality, 0, 0);
    pQualityLayout->addWidget(m_pQualityValue, 0, 1);
    pLayout->addWidget(pQualityBox);
    pLayout->addWidget(m_pGrayscale);
    auto* pNote = new QLabel("The recommended format for Web publishing is JPEG. Use the quality "
                             "adjustment to vary image quality and resulting size.",
                             this);
    pNote->setWordWrap(true);
    pLayout->addWidget(pNote);
    pLayout->addStretch();
    connect(m_pQuality, &QSlider::valueChanged, this,
            [this](int nValue) { m_pQualityValue->setText(QString::asprintf("%d", nValue)); });
}

void CFormatPage::OnInitDialog() {
    // button() returns null for an id that has no radio button, hence the test.
    if (QAbstractButton* pButton = m_pFormats->button(m_nFormat))
        pButton->setChecked(true);
    m_pQuality->setValue(m_nImageQuality);
    // Set by hand because valueChanged stays silent when setValue leaves the value as it was; read
    // from the slider because it clamps to its range.
    m_pQualityValue->setText(QString::asprintf("%d", m_pQuality->value()));
    m_pGrayscale->setChecked(m_bGrayscale);
}

bool CFormatPage::OnKillActive() {
    m_nFormat = m_pFormats->checkedId();
    // The slider can't leave its range, so nothing here needs refusing.
    m_nImageQuality = m_pQuality->value();
    m_bGrayscale = m_pGrayscale->isChecked() ? 1 : 0;
    return true;
}
