// SPDX-License-Identifier: GPL-3.0-or-later
#include "ThumbnailPage.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

// Edits whether a thumbnail is made, its size and where it is stored. OnInitDialog fills the
// controls from the public fields, and OnKillActive moves them back once width and height are
// accepted. A refused number makes it return false with the fields unchanged.
CThumbnailPage::CThumbnailPage(QWidget* pParent)
    : CPropertyPage("Thumbnail", pParent),
      m_pGenerate(new QCheckBox("Create a thumbnail image after each snap", this)),
      m_pWidth(new QLineEdit(this)), m_pHeight(new QLineEdit(this)),
      m_pDirectory(new QLineEdit(this)), m_pFileName(new QLineEdit(this)),
      m_pExtension(new QCheckBox("include ext.", this)) {
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(m_pGenerate, 0, 0, 1, 4);
    // The doubled ampersand shows as a single one; alone it would mark a shortcut letter.
    pGrid->addWidget(new QLabel("Width && Height:", this), 1, 0);
    pGrid->addWidget(m_pWidth, 1, 1);
    pGrid->addWidget(m_pHeight, 1, 2);
    pGrid->addWidget(new QLabel("Directory:", this), 2, 0);
    pGrid->addWidget(m_pDirectory, 2, 1, 1, 3);
    pGrid->addWidget(new QLabel("File name:", this), 3, 0);
    pGrid->addWidget(m_pFileName, 3, 1, 1, 2);
    pGrid->addWidget(m_pExtension, 3, 3);
    auto* pNote =
        new QLabel("The thumbnail is saved in the same format as the source picture.", this);
    pNote->setWordWrap(true);
    pGrid->addWidget(pNote, 4, 0, 1, 4);
    // The empty row below the note takes the spare height, keeping the controls together at the
    // top.
    pGrid->setRowStretch(5, 1);
}

void CThumbnailPage::OnInitDialog() {
    m_pGenerate->setChecked(m_bGenerate);
    m_pWidth->setText(QString::number(m_nWidth));
    m_pHeight->setText(QString::number(m_nHeight));
    m_pDirectory->setText(QString::fromStdString(m_strDirectory));
    m_pFileName->setText(QString::fromStdString(m_strFileName));
    m_pExtension->setChecked(m_bExtension);
}

bool CThumbnailPage::OnKillActive() {
    // Numbers go into locals first: if the width is 100 but the height is refused, m_nWidth keeps
    // its old value. A refused width ends the check before the height is looked at.
    int nWidth = 0, nHeight = 0;
    if (!TakeNumber(m_pWidth, &CSettings::m_nThumbnailWidth, &nWidth) ||
        !TakeNumber(m_pHeight, &CSettings::m_nThumbnailHeight, &nHeight))
        return false;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_bGenerate = m_pGenerate->isChecked() ? 1 : 0;
    m_strDirectory = m_pDirectory->text().toStdString();
    m_strFileName = m_pFileName->text().toStdString();
    m_bExtension = m_pExtension->isChecked() ? 1 : 0;
    return true;
}
