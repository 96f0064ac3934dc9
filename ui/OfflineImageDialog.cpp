// SPDX-License-Identifier: GPL-3.0-or-later
#include "OfflineImageDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

// Edits a flag and a file name in a modal dialog. The values come in through the constructor, live
// only in the two controls while the dialog is open, and are read back with Enabled and FileName.
// Nothing is stored on OK, so the caller must check the result of exec and fetch them itself;
// after Cancel the getters still return the edited state.
COfflineImageDialog::COfflineImageDialog(int bEnabled, const std::string& strFileName,
                                         QWidget* pParent)
    : QDialog(pParent),
      m_pEnabled(new QCheckBox("Publish this picture while outside the schedule", this)),
      m_pFileName(new QLineEdit(this)) {
    setWindowTitle("Offline Image Feature");
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(m_pEnabled, 0, 0, 1, 3);
    pGrid->addWidget(new QLabel("File:", this), 1, 0);
    pGrid->addWidget(m_pFileName, 1, 1);
    auto* pSelect = new QPushButton("Select", this);
    pGrid->addWidget(pSelect, 1, 2);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    pGrid->addWidget(pButtons, 2, 0, 1, 3);
    m_pEnabled->setChecked(bEnabled);
    m_pFileName->setText(QString::fromStdString(strFileName));
    m_pFileName->setMinimumWidth(260);
    connect(pSelect, &QPushButton::clicked, this, &COfflineImageDialog::OnSelect);
    connect(pButtons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(pButtons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

// Gives 1 or 0 whatever non-zero value the constructor was passed.
int COfflineImageDialog::Enabled() const {
    return m_pEnabled->isChecked() ? 1 : 0;
}

std::string COfflineImageDialog::FileName() const {
    return m_pFileName->text().toStdString();
}

void COfflineImageDialog::OnSelect() {
    QFileDialog dialog(this, QString(), m_pFileName->text(),
                       "JPEG images (*.jpg);;PNG images (*.png);;All Files (*)");
    dialog.setDefaultSuffix("jpg");
    // Select offers only files that exist, but the edit field takes typed text as it is, without
    // such a check.
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Cancelling the file dialog keeps the name already in the field.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_pFileName->setText(dialog.selectedFiles().first());
}
