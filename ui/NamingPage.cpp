// SPDX-License-Identifier: GPL-3.0-or-later
#include "NamingPage.h"

#include "HelpTextDialog.h"
#include "PathUtil.h"
#include "SpinEdit.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <climits>

namespace {
// The wrap count's own text has no limit; the spin steps within what a
// counter of a few hundred thousand pictures needs.
constexpr int kWrapSpinHigh = 999999;
} // namespace

// Builds the controls and their grid but leaves the values out: OnInitDialog copies the public
// fields into the controls at first show, and OnKillActive copies them back when the page is left.
// Set the fields before the page is first shown, and read them after KillActive has returned true.
// The controls are children of the page, so Qt deletes them with it.
CNamingPage::CNamingPage(QWidget* pParent)
    : CPropertyPage("Naming", pParent), m_pDirectory(new QLineEdit(this)),
      m_pFileName(new QLineEdit(this)), m_pCounter(new QLineEdit(this)),
      m_pWriteInfoFile(new QCheckBox("Write info file named:", this)),
      m_pInfoFileName(new QLineEdit(this)),
      m_pWrapImages(new QCheckBox("Wrap image naming after:", this)),
      m_pWrapCount(new CSpinEdit(0, kWrapSpinHigh, this)),
      m_pIncludeExtension(new QCheckBox("include ext.", this)), m_pKeepDays(new QLineEdit(this)),
      m_pKeepCount(new QLineEdit(this)) {
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(new QLabel("Directory:", this), 0, 0);
    // Spans columns 1 and 2, which leaves column 3 of the row for the "..." button.
    pGrid->addWidget(m_pDirectory, 0, 1, 1, 2);
    auto* pBrowse = new QPushButton("...", this);
    pBrowse->setFixedWidth(30);
    pGrid->addWidget(pBrowse, 0, 3);
    pGrid->addWidget(new QLabel("File name:", this), 1, 0);
    pGrid->addWidget(m_pFileName, 1, 1, 1, 2);
    pGrid->addWidget(m_pIncludeExtension, 1, 3);
    pGrid->addWidget(new QLabel("Start at:", this), 2, 0);
    pGrid->addWidget(m_pCounter, 2, 1);
    pGrid->addWidget(m_pWriteInfoFile, 3, 0, 1, 2);
    pGrid->addWidget(m_pInfoFileName, 3, 2, 1, 2);
    pGrid->addWidget(m_pWrapImages, 4, 0, 1, 2);
    pGrid->addWidget(m_pWrapCount, 4, 2);
    pGrid->addWidget(new QLabel("Remove pictures older than (days):", this), 5, 0, 1, 2);
    pGrid->addWidget(m_pKeepDays, 5, 2);
    pGrid->addWidget(new QLabel("Keep only the newest (pictures):", this), 6, 0, 1, 2);
    pGrid->addWidget(m_pKeepCount, 6, 2);
    const char* kKeepTip = "0 keeps all. Only names this pattern can produce are removed, "
                           "with their thumbnails; nothing on the upload host.";
    m_pKeepDays->setToolTip(kKeepTip);
    m_pKeepCount->setToolTip(kKeepTip);
    auto* pHelp = new QPushButton("Help!", this);
    pGrid->addWidget(pHelp, 7, 3);
    // The empty row 8 takes the spare height, so rows 0 to 7 stay packed at the top when the page
    // is taller than they need.
    pGrid->setRowStretch(8, 1);
    connect(pBrowse, &QPushButton::clicked, this, &CNamingPage::OnBrowse);
    connect(pHelp, &QPushButton::clicked, this, [this] {
        CHelpTextDialog("Naming Guide", "Codes", CHelpTextDialog::NamingGuideLines(), this).exec();
    });
}

// Reached through EnsureInitialised, which runs it once; a second run would overwrite text the
// user has typed but KillActive has not yet read.
void CNamingPage::OnInitDialog() {
    m_pDirectory->setText(QString::fromStdString(m_strDirectory));
    m_pFileName->setText(QString::fromStdString(m_strFileName));
    m_pCounter->setText(QString::number(m_nCounter));
    // The flags are ints: a non-zero value shows as checked and OnKillActive writes it back as 1,
    // so a 2 set here comes back as 1.
    m_pWriteInfoFile->setChecked(m_bWriteInfoFile);
    m_pInfoFileName->setText(QString::fromStdString(m_strInfoFileName));
    m_pWrapImages->setChecked(m_bWrapImages);
    m_pWrapCount->setText(QString::number(m_nWrapCount));
    m_pIncludeExtension->setChecked(m_bIncludeExtension);
    m_pKeepDays->setText(QString::number(m_nKeepDays));
    m_pKeepCount->setText(QString::number(m_nKeepCount));
}

bool CNamingPage::OnKillActive() {
    int nCounter = 0, nWrap = 0, nKeepDays = 0, nKeepCount = 0;
    // The numbers go into locals first, and || stops at the first one refused. The user sees one
    // message at a time, and a bad keep count leaves the counter and the other fields as they
    // were.
    if (!TakeNumber(m_pCounter, &CSettings::m_nCounter, &nCounter) ||
        !TakeNumber(m_pWrapCount->Edit(), &CSettings::m_nWrapCount, &nWrap) ||
        !TakeNumber(m_pKeepDays, &CSettings::m_nKeepDays, &nKeepDays) ||
        !TakeNumber(m_pKeepCount, &CSettings::m_nKeepCount, &nKeepCount))
        return false;
    m_nKeepDays = nKeepDays;
    m_nKeepCount = nKeepCount;
    m_nCounter = nCounter;
    m_nWrapCount = nWrap;
    m_strDirectory = m_pDirectory->text().toStdString();
    m_strFileName = m_pFileName->text().toStdString();
    m_bWriteInfoFile = m_pWriteInfoFile->isChecked() ? 1 : 0;
    m_strInfoFileName = m_pInfoFileName->text().toStdString();
    m_bWrapImages = m_pWrapImages->isChecked() ? 1 : 0;
    m_bIncludeExtension = m_pIncludeExtension->isChecked() ? 1 : 0;
    return true;
}

// Changes the two edit controls only; m_strDirectory and m_strFileName follow in OnKillActive.
void CNamingPage::SetChosenPath(const std::string& strPath) {
    m_pDirectory->setText(QString::fromStdString(GetDirectoryPart(strPath)));
    m_pFileName->setText(QString::fromStdString(GetFileNameOnly(strPath)));
}

void CNamingPage::OnBrowse() {
    QFileDialog dialog(this, QString(), m_pDirectory->text(),
                       "JPEG images (*.jpg);;PNG images (*.png);;All Files (*)");
    // A name typed without a suffix gets this one, so "cam" becomes "cam.jpg".
    dialog.setDefaultSuffix("jpg");
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // The picture need not exist yet: AnyFile accepts a new name, which ExistingFile would refuse.
    dialog.setFileMode(QFileDialog::AnyFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        SetChosenPath(dialog.selectedFiles().first().toStdString());
}
