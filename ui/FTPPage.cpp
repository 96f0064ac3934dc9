// SPDX-License-Identifier: GPL-3.0-or-later
#include "FTPPage.h"

#include "S3Transfer.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>

// Shows the upload settings and copies them between members and controls. Transfer does both
// directions over arrays of check boxes and edits, so the check texts here and the pointer lists
// there must follow the order of the index constants. OnInitDialog fills the controls;
// OnKillActive reads them back and then checks the host and region of an object store.
CFTPPage::CFTPPage(QWidget* pParent) : CPropertyPage("FTP", pParent) {
    const char* const kCheckTexts[kChecks] = {
        "&FTP images to this host:",
        "&Always save to this file name:",
        "Send &INFO FILE",
        "Send &thumbnail image",
        "Perform FTP rename (might help prevent file locking)",
        "Connect through this CERN &Proxy:"};
    for (int i = 0; i < kChecks; ++i)
        m_pChecks[i] = new QCheckBox(kCheckTexts[i], this);
    for (int i = 0; i < kEdits; ++i)
        m_pEdits[i] = new QLineEdit(this);
    m_pEdits[kPassword]->setEchoMode(QLineEdit::Password);
    m_pEdits[kHost]->setToolTip("host[:port], ftps://host, sftp://host, s3://BUCKET or "
                                "s3+https://ENDPOINT[:PORT]/BUCKET");
    m_pEdits[kRegion]->setToolTip("The region of an S3 store (us-east-1 when empty)");
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(m_pChecks[kFtp], 0, 0);
    pGrid->addWidget(m_pEdits[kHost], 0, 1);
    pGrid->addWidget(new QLabel("User name:", this), 1, 0);
    pGrid->addWidget(m_pEdits[kUser], 1, 1);
    pGrid->addWidget(new QLabel("Password:", this), 2, 0);
    pGrid->addWidget(m_pEdits[kPassword], 2, 1);
    pGrid->addWidget(new QLabel("Directory:", this), 3, 0);
    pGrid->addWidget(m_pEdits[kDirectory], 3, 1);
    pGrid->addWidget(m_pChecks[kUseFileName], 4, 0);
    pGrid->addWidget(m_pEdits[kFileName], 4, 1);
    pGrid->addWidget(m_pChecks[kSendInfo], 5, 0, 1, 2);
    pGrid->addWidget(m_pChecks[kSendThumbnail], 6, 0, 1, 2);
    pGrid->addWidget(m_pChecks[kRename], 7, 0, 1, 2);
    pGrid->addWidget(m_pChecks[kUseProxy], 8, 0);
    pGrid->addWidget(m_pEdits[kProxy], 8, 1);
    pGrid->addWidget(new QLabel("S3 region:", this), 9, 0);
    pGrid->addWidget(m_pEdits[kRegion], 9, 1);
    pGrid->setRowStretch(10, 1);
}

void CFTPPage::Transfer(bool bToControls) {
    // Entry i belongs to m_pChecks[i], and likewise for the texts and edits below. A new control
    // needs its member at the same position: a list that is too short ends in null pointers, which
    // the loops would dereference.
    int* const kFlags[kChecks] = {&m_bFtp,           &m_bUseFileName, &m_bSendInfoFile,
                                  &m_bSendThumbnail, &m_bRename,      &m_bUseProxy};
    std::string* const kTexts[kEdits] = {&m_strHost,      &m_strUser,     &m_strPassword,
                                         &m_strDirectory, &m_strFileName, &m_strProxyName,
                                         &m_strRegion};
    for (int i = 0; i < kChecks; ++i) {
        // Any nonzero flag shows as checked and comes back as 1, so a stored 5 turns into 1 once
        // the page is read back.
        if (bToControls)
            m_pChecks[i]->setChecked(*kFlags[i]);
        else
            *kFlags[i] = m_pChecks[i]->isChecked() ? 1 : 0;
    }
    for (int i = 0; i < kEdits; ++i) {
        if (bToControls)
            m_pEdits[i]->setText(QString::fromStdString(*kTexts[i]));
        else
            *kTexts[i] = m_pEdits[i]->text().toStdString();
    }
}

void CFTPPage::OnInitDialog() {
    Transfer(true);
}

bool CFTPPage::OnKillActive() {
    // Must come first, since the check below reads the members. They therefore hold the new values
    // even when the page is refused.
    Transfer(false);
    // An object store's host and region are checked here, not first at the
    // next capture.
    if (IsS3Host(m_strHost)) {
        // Only filled for the call; the page needs just the problem text, which is empty when host
        // and region are valid. The check does not depend on the FTP box being ticked.
        CS3Location location;
        const std::string problem = ParseS3Location(m_strHost, m_strRegion, location);
        // The field to correct is chosen by the word "region" in the message, so a change to the
        // wording in ParseS3Location can send the user to the wrong field.
        if (!problem.empty())
            return Refuse(problem.find("region") != std::string::npos ? m_pEdits[kRegion]
                                                                      : m_pEdits[kHost],
                          problem);
    }
    return true;
}
