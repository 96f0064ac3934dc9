// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrequencyPage.h"

#include "SpinEdit.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <filesystem>

// Edits the capture interval, the start options and the sound played before a capture, and lets
// the user browse for that sound and try it. Values go from the members to the widgets in
// OnInitDialog and back in OnKillActive, which OnTest also calls to get at the current file name.
// The interval stays text on this page in both directions. Playing is left to the function handed
// to the constructor, which may be empty.
CFrequencyPage::CFrequencyPage(std::function<void(const std::string&)> playSound, QWidget* pParent)
    : CPropertyPage("Frequency", pParent), m_pDuration(new CSpinEdit(0, 999, this)),
      m_pUnits(new QButtonGroup(this)), m_pContinuous(new QCheckBox("Continuous capturing", this)),
      m_pAutoStart(new QCheckBox("Autostart when program is first run", this)),
      m_pPlayAudio(new QCheckBox("Play this audio file before each image is captured", this)),
      m_pAudioFile(new QLineEdit(this)), m_playSound(std::move(playSound)) {
    auto* pLayout = new QVBoxLayout(this);
    auto* pEvery = new QGroupBox(this);
    auto* pGrid = new QGridLayout(pEvery);
    pGrid->addWidget(new QLabel("Capture images every:", this), 0, 0);
    pGrid->addWidget(m_pDuration, 0, 1);
    // One counter serves as button id and grid row: "hours" gets id 2, the code for hours in
    // m_nDurationUnits, and stands in row 2.
    int nId = 0;
    for (const char* pszUnit : {"seconds", "minutes", "hours"}) {
        auto* pRadio = new QRadioButton(pszUnit, this);
        m_pUnits->addButton(pRadio, nId);
        pGrid->addWidget(pRadio, nId, 2);
        ++nId;
    }
    pLayout->addWidget(pEvery);
    pLayout->addWidget(m_pContinuous);
    pLayout->addWidget(m_pAutoStart);
    auto* pAudio = new QGroupBox(this);
    auto* pAudioLayout = new QGridLayout(pAudio);
    pAudioLayout->addWidget(m_pPlayAudio, 0, 0, 1, 3);
    pAudioLayout->addWidget(m_pAudioFile, 1, 0);
    auto* pBrowse = new QPushButton("...", this);
    pBrowse->setFixedWidth(30);
    auto* pTest = new QPushButton("Test", this);
    pAudioLayout->addWidget(pBrowse, 1, 1);
    pAudioLayout->addWidget(pTest, 1, 2);
    pLayout->addWidget(pAudio);
    pLayout->addStretch();
    connect(pBrowse, &QPushButton::clicked, this, &CFrequencyPage::OnBrowse);
    connect(pTest, &QPushButton::clicked, this, &CFrequencyPage::OnTest);
}

void CFrequencyPage::OnInitDialog() {
    m_pDuration->setText(QString::fromStdString(m_strDuration));
    // A unit code outside 0 to 2 finds no button, and the null test then leaves the selection
    // alone.
    if (QAbstractButton* pButton = m_pUnits->button(m_nDurationUnits))
        pButton->setChecked(true);
    m_pContinuous->setChecked(m_bContinuous);
    m_pAutoStart->setChecked(m_bAutoStart);
    m_pPlayAudio->setChecked(m_bPlayAudio);
    m_pAudioFile->setText(QString::fromStdString(m_strAudioFile));
}

bool CFrequencyPage::OnKillActive() {
    m_strDuration = m_pDuration->text().toStdString();
    m_nDurationUnits = m_pUnits->checkedId();
    m_bContinuous = m_pContinuous->isChecked() ? 1 : 0;
    m_bAutoStart = m_pAutoStart->isChecked() ? 1 : 0;
    m_bPlayAudio = m_pPlayAudio->isChecked() ? 1 : 0;
    m_strAudioFile = m_pAudioFile->text().toStdString();
    return true;
}

void CFrequencyPage::OnBrowse() {
    // The current field text is passed as the starting path.
    QFileDialog dialog(this, QString(), m_pAudioFile->text(),
                       "WAV audio files (*.wav);;All Files (*)");
    dialog.setDefaultSuffix("wav");
    dialog.setFileMode(QFileDialog::ExistingFile);
    // Cancelling leaves the field as it was. ExistingFile mode allows a single choice, so the
    // first entry is the whole selection.
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        m_pAudioFile->setText(dialog.selectedFiles().first());
}

void CFrequencyPage::OnTest() {
    // Copies the widgets into the members first, so the test uses the name as typed now, not the
    // one loaded when the page opened. The other members of the page are updated too.
    OnKillActive();
    std::error_code ec;
    // An empty std::function would throw when called, hence the first test. The error_code
    // overload reports a bad path as false instead of throwing, so a missing file or a directory
    // simply plays nothing.
    if (m_playSound && std::filesystem::is_regular_file(m_strAudioFile, ec))
        m_playSound(m_strAudioFile);
}
