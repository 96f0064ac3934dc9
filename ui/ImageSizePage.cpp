// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageSizePage.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <climits>

// Takes over the size list and builds the page around it. The size fields are still 0 here, so the
// selection that counts is made later, when OnInitDialog or SetSizes fills the list again.
CImageSizePage::CImageSizePage(std::vector<std::pair<int, int>> arrSizes, bool bSupportsCustom,
                               QWidget* pParent)
    : CPropertyPage("Size", pParent), m_pKind(new QButtonGroup(this)),
      m_pSizes(new QListWidget(this)), m_pCustomWidth(new QLineEdit(this)),
      m_pCustomHeight(new QLineEdit(this)), m_arrSizes(std::move(arrSizes)),
      m_bSupportsCustom(bSupportsCustom) {
    auto* pGrid = new QGridLayout(this);
    auto* pStandard = new QRadioButton("Standard", this);
    m_pCustomRadio = new QRadioButton("Custom (measured in pixels)", this);
    // The button ids are the values of m_bCustomImageSize: 0 for standard, 1 for custom.
    m_pKind->addButton(pStandard, 0);
    m_pKind->addButton(m_pCustomRadio, 1);
    pGrid->addWidget(pStandard, 0, 0, 1, 2);
    pGrid->addWidget(m_pSizes, 1, 0, 1, 2);
    pGrid->addWidget(m_pCustomRadio, 2, 0, 1, 2);
    auto* pWidthLabel = new QLabel("Width:", this);
    auto* pHeightLabel = new QLabel("Height:", this);
    m_arrCustomLabels = {pWidthLabel, pHeightLabel};
    pGrid->addWidget(pWidthLabel, 3, 0);
    pGrid->addWidget(m_pCustomWidth, 3, 1);
    pGrid->addWidget(pHeightLabel, 4, 0);
    pGrid->addWidget(m_pCustomHeight, 4, 1);
    FillList();
    connect(m_pKind, &QButtonGroup::idClicked, this, [this] { UpdateEnabled(); });
    // A selected row goes straight into the size fields, which is why OnKillActive does not read
    // the list. Row -1, meaning no selection, leaves the size as it was.
    connect(m_pSizes, &QListWidget::currentRowChanged, this, [this](int nRow) {
        if (nRow >= 0 && nRow < static_cast<int>(m_arrSizes.size())) {
            m_nImageWidth = m_arrSizes[nRow].first;
            m_nImageHeight = m_arrSizes[nRow].second;
        }
    });
}

void CImageSizePage::FillList() {
    // Clearing and selecting would otherwise emit currentRowChanged, and the handler could
    // overwrite the size that is being looked up.
    const QSignalBlocker block(m_pSizes);
    m_pSizes->clear();
    for (size_t i = 0; i < m_arrSizes.size(); ++i) {
        m_pSizes->addItem(QString::asprintf("%d x %d", m_arrSizes[i].first, m_arrSizes[i].second));
        // Without a match no row is selected and the size fields keep their values, so a size the
        // source lacks is not replaced unasked.
        if (m_arrSizes[i] == std::make_pair(m_nImageWidth, m_nImageHeight))
            m_pSizes->setCurrentRow(static_cast<int>(i));
    }
}

// The new list must be in place before FillList reads it, and the new flag before UpdateEnabled
// does.
void CImageSizePage::SetSizes(std::vector<std::pair<int, int>> arrSizes, bool bSupportsCustom) {
    m_arrSizes = std::move(arrSizes);
    m_bSupportsCustom = bSupportsCustom;
    FillList();
    UpdateEnabled();
}

void CImageSizePage::OnInitDialog() {
    // setChecked does not emit idClicked, so UpdateEnabled is called explicitly at the end.
    if (QAbstractButton* pButton = m_pKind->button(m_bCustomImageSize ? 1 : 0))
        pButton->setChecked(true);
    FillList();
    m_pCustomWidth->setText(QString::number(m_nCustomImageWidth));
    m_pCustomHeight->setText(QString::number(m_nCustomImageHeight));
    UpdateEnabled();
}

// The custom fields need both a source that supports them and the Custom button checked. If Custom
// is checked but unsupported, the standard list stays usable.
void CImageSizePage::UpdateEnabled() {
    const bool bCustom = m_bSupportsCustom && m_pKind->checkedId() == 1;
    m_pCustomRadio->setEnabled(m_bSupportsCustom);
    for (QLabel* pLabel : m_arrCustomLabels)
        pLabel->setEnabled(m_bSupportsCustom);
    m_pCustomWidth->setEnabled(bCustom);
    m_pCustomHeight->setEnabled(bCustom);
    m_pSizes->setEnabled(!bCustom);
}

bool CImageSizePage::OnKillActive() {
    // Custom sizes have no range of their own; they only have to be numbers.
    int nWidth = 0, nHeight = 0;
    // Both numbers are read into locals first, so a bad height does not leave a new width behind.
    // A failed width ends the check before the height is looked at.
    if (!TakeNumber(m_pCustomWidth, &CSettings::m_nCustomImageWidth, &nWidth) ||
        !TakeNumber(m_pCustomHeight, &CSettings::m_nCustomImageHeight, &nHeight))
        return false;
    m_nCustomImageWidth = nWidth;
    m_nCustomImageHeight = nHeight;
    m_bCustomImageSize = m_pKind->checkedId() == 1 ? 1 : 0;
    return true;
}
