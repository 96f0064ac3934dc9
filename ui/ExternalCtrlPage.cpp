// SPDX-License-Identifier: GPL-3.0-or-later
#include "ExternalCtrlPage.h"

#include "HelpTextDialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

// Builds a page of four check box and text field pairs, two for before a capture and two for
// after, and moves their values to and from the page's public members. OnInitDialog fills the
// widgets from the members and OnKillActive reads them back. Both use pointer tables whose order
// must match the index worked out in the constructor, or a URL would end up in a program's member.
CExternalCtrlPage::CExternalCtrlPage(QWidget* pParent)
    : CPropertyPage("External Control", pParent) {
    auto* pLayout = new QVBoxLayout(this);
    const char* const kGroups[2] = {"Before each new image is captured:",
                                    "After an image is captured:"};
    for (int nGroup = 0; nGroup < 2; ++nGroup) {
        auto* pBox = new QGroupBox(kGroups[nGroup], this);
        auto* pGrid = new QGridLayout(pBox);
        for (int nRow = 0; nRow < 2; ++nRow) {
            // The group gives the moment and the row the kind of action: group 1, row 0 makes n =
            // 2, the URL called after a capture.
            const int n = nGroup * 2 + nRow;
            m_pChecks[n] =
                new QCheckBox(nRow == 0 ? "Call this URL:" : "Execute this program:", this);
            m_pEdits[n] = new QLineEdit(this);
            pGrid->addWidget(m_pChecks[n], nRow, 0);
            pGrid->addWidget(m_pEdits[n], nRow, 1);
        }
        pLayout->addWidget(pBox);
    }
    auto* pHelp = new QPushButton("Help!", this);
    pLayout->addWidget(pHelp, 0, Qt::AlignRight);
    pLayout->addStretch();
    // The dialog is a temporary: exec() blocks until it closes, and it is destroyed at the end of
    // the statement.
    connect(pHelp, &QPushButton::clicked, this, [this] {
        CHelpTextDialog("External Control", "Parameter Substitution",
                        CHelpTextDialog::ExternalControlLines(), this)
            .exec();
    });
}

void CExternalCtrlPage::OnInitDialog() {
    const int* const kFlags[4] = {&m_bPreCallUrl, &m_bPreRun, &m_bPostCallUrl, &m_bPostRun};
    const std::string* const kTexts[4] = {&m_strPreUrl, &m_strPreRunProgram, &m_strPostUrl,
                                          &m_strPostRunProgram};
    for (int i = 0; i < 4; ++i) {
        m_pChecks[i]->setChecked(*kFlags[i]);
        m_pEdits[i]->setText(QString::fromStdString(*kTexts[i]));
    }
}

bool CExternalCtrlPage::OnKillActive() {
    int* const kFlags[4] = {&m_bPreCallUrl, &m_bPreRun, &m_bPostCallUrl, &m_bPostRun};
    std::string* const kTexts[4] = {&m_strPreUrl, &m_strPreRunProgram, &m_strPostUrl,
                                    &m_strPostRunProgram};
    // Texts are stored even when their box is unchecked, so switching an action off keeps its URL
    // or program.
    for (int i = 0; i < 4; ++i) {
        *kFlags[i] = m_pChecks[i]->isChecked() ? 1 : 0;
        *kTexts[i] = m_pEdits[i]->text().toStdString();
    }
    return true;
}
