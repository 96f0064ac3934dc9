// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpPage.h"

#include "ImageFormat.h"
#include "UsersDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <utility>

// Edits the web server's settings: port, names, live view, access, extra picture copies and
// metrics. The constructor lays out the controls, OnInitDialog fills them from the public members,
// and OnKillActive checks the numbers and writes the members back. Two callbacks bring in outside
// facts: why AVIF can't be written, and which port HTTPS holds. The extra formats text is
// rewritten only when a box differs from its state at loading, which m_bHadWebp and m_bHadAvif
// remember.
CWebPage::CWebPage(std::function<std::string()> avifProblem, QWidget* pParent)
    : CPropertyPage("HTTP", pParent), m_pEnable(new QCheckBox("Enable HTTP (Web) server", this)),
      m_pPort(new QLineEdit(this)), m_pIndexPage(new QLineEdit(this)),
      m_pSystemName(new QLineEdit(this)), m_pListenAddress(new QLineEdit(this)),
      m_pLiveView(new QCheckBox("Live view (/live.mjpg, /live.jpg)", this)),
      m_pLiveRate(new QLineEdit(this)), m_pLiveMaxClients(new QLineEdit(this)),
      m_pLiveCaption(new QCheckBox("Caption on live frames", this)),
      m_pAccess(new QComboBox(this)),
      m_pAllowPlainLogin(new QCheckBox("Take passwords over plain HTTP from other machines", this)),
      m_pUsers(new QPushButton("&Users...", this)), m_pWebp(new QCheckBox("&WebP", this)),
      m_pAvif(new QCheckBox("A&VIF", this)), m_pAvifNote(new QLabel(this)),
      m_pMetrics(new QCheckBox("&Metrics at /~metrics (for the same people as /~status)", this)),
      m_avifProblem(std::move(avifProblem)) {
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(m_pEnable, 0, 0, 1, 2);
    pGrid->addWidget(new QLabel("Port:", this), 1, 0);
    pGrid->addWidget(m_pPort, 1, 1);
    pGrid->addWidget(new QLabel("URL doc name:", this), 2, 0);
    pGrid->addWidget(m_pIndexPage, 2, 1);
    pGrid->addWidget(new QLabel("System name:", this), 3, 0);
    pGrid->addWidget(m_pSystemName, 3, 1);
    pGrid->addWidget(new QLabel("Listen address:", this), 4, 0);
    pGrid->addWidget(m_pListenAddress, 4, 1);
    m_pListenAddress->setPlaceholderText("every address");
    pGrid->addWidget(m_pLiveView, 5, 0, 1, 2);
    pGrid->addWidget(new QLabel("Frames per second:", this), 6, 0);
    pGrid->addWidget(m_pLiveRate, 6, 1);
    pGrid->addWidget(new QLabel("Most viewers:", this), 7, 0);
    pGrid->addWidget(m_pLiveMaxClients, 7, 1);
    pGrid->addWidget(m_pLiveCaption, 8, 0, 1, 2);
    // The Access values, as the profile holds them, behind their captions.
    m_pAccess->addItem("Open until a user is added", QString());
    // The second argument is what gets stored, the first only what is read on screen. OnInitDialog
    // looks values up in lower case, so the stored words must be lower case to be found.
    m_pAccess->addItem("Open to everyone", QString("open"));
    m_pAccess->addItem("Users only", QString("viewers"));
    m_pAccess->addItem("Page and pictures open, live view for users", QString("public pictures"));
    pGrid->addWidget(new QLabel("Access:", this), 9, 0);
    pGrid->addWidget(m_pAccess, 9, 1);
    pGrid->addWidget(m_pUsers, 9, 2);
    pGrid->addWidget(m_pAllowPlainLogin, 10, 0, 1, 3);
    // Extra Formats: the page offers these beside the JPEG in a <picture>.
    auto* pCopies = new QHBoxLayout;
    pCopies->addWidget(m_pWebp);
    pCopies->addWidget(m_pAvif);
    pCopies->addStretch();
    pGrid->addWidget(new QLabel("Extra copies on the page:", this), 11, 0);
    pGrid->addLayout(pCopies, 11, 1, 1, 2);
    m_pAvifNote->setWordWrap(true);
    m_pAvifNote->hide();
    pGrid->addWidget(m_pAvifNote, 12, 1, 1, 2);
    pGrid->addWidget(m_pMetrics, 13, 0, 1, 3);
    pGrid->setRowStretch(14, 1);
    // The path is read at the click, not at construction, so m_strUsersFile may be set after the
    // page is made.
    connect(m_pUsers, &QPushButton::clicked, this, [this] {
        CUsersDialog dialog(m_strUsersFile, this);
        dialog.exec();
    });
}

// Before initialisation the field is still empty and the member holds the port. Afterwards the
// field counts, even with edits not yet taken over; text that is not a number gives 0.
int CWebPage::ShownPort() const {
    return IsInitialised() ? m_pPort->text().trimmed().toInt() : m_nPort;
}

void CWebPage::OnInitDialog() {
    m_pEnable->setChecked(m_bEnable);
    m_pPort->setText(QString::number(m_nPort));
    m_pIndexPage->setText(QString::fromStdString(m_strIndexPage));
    m_pSystemName->setText(QString::fromStdString(m_strSystemName));
    m_pListenAddress->setText(QString::fromStdString(m_strListenAddress));
    m_pLiveView->setChecked(m_bLiveView);
    m_pLiveRate->setText(QString::number(m_nLiveRate));
    m_pLiveMaxClients->setText(QString::number(m_nLiveMaxClients));
    m_pLiveCaption->setChecked(m_bLiveCaption);
    // The lower-casing lets a profile value such as "Viewers" select "viewers", which is then also
    // the spelling written back.
    int nAccess = m_pAccess->findData(QString::fromStdString(m_strAccess).toLower());
    if (nAccess < 0) { // a hand-edited value the list lacks stays as it is
        // Added with its original spelling as caption and data alike, so OnKillActive returns
        // exactly the same text if the choice is left alone.
        m_pAccess->addItem(QString::fromStdString(m_strAccess), QString::fromStdString(m_strAccess));
        nAccess = m_pAccess->count() - 1;
    }
    m_pAccess->setCurrentIndex(nAccess);
    m_pAllowPlainLogin->setChecked(m_bAllowPlainLogin);
    // Without a file the dialog would have no place to keep users.
    m_pUsers->setEnabled(!m_strUsersFile.empty());
    std::vector<std::string> unknown;
    const std::vector<int> formats = ParseExtraFormats(m_strExtraFormats, unknown);
    const auto has = [&formats](int nFormat) {
        return std::find(formats.begin(), formats.end(), nFormat) != formats.end();
    };
    // The state at loading, against which OnKillActive later decides whether the text must change.
    m_bHadWebp = has(kOutputWebp);
    m_bHadAvif = has(kOutputAvif);
    m_pWebp->setChecked(m_bHadWebp);
    m_pAvif->setChecked(m_bHadAvif);
    // No callback counts as no problem. The reason is asked for once, while the page is being
    // filled.
    if (const std::string strWhy = m_avifProblem ? m_avifProblem() : std::string();
        !strWhy.empty()) {
        // A copy already asked for can still be taken off.
        m_pAvif->setEnabled(m_bHadAvif);
        m_pAvifNote->setText(QString::fromStdString("No AVIF copies: " + strWhy));
        m_pAvifNote->show();
    }
    m_pMetrics->setChecked(m_bMetrics);
}

// Takes the numbers into locals first and assigns members only after the last check. A bad viewer
// limit, for instance, leaves m_nPort as it was although the port itself was fine.
bool CWebPage::OnKillActive() {
    int nPort = 0;
    if (!TakeNumber(m_pPort, &CSettings::m_nServerPort, &nPort))
        return false;
    // The callback is optional; without it the port is not compared.
    if (m_httpsPort && nPort == m_httpsPort())
        return Refuse(m_pPort, "HTTP: port " + std::to_string(nPort) +
                                   " is the HTTPS port; choose another.");
    int nRate = 0;
    int nMaxClients = 0;
    if (!TakeNumber(m_pLiveRate, &CSettings::m_nLiveRate, &nRate) ||
        !TakeNumber(m_pLiveMaxClients, &CSettings::m_nLiveMaxClients, &nMaxClients))
        return false;
    m_nPort = nPort;
    m_nLiveRate = nRate;
    m_nLiveMaxClients = nMaxClients;
    m_strListenAddress = m_pListenAddress->text().trimmed().toStdString();
    m_bLiveView = m_pLiveView->isChecked() ? 1 : 0;
    m_bLiveCaption = m_pLiveCaption->isChecked() ? 1 : 0;
    // Stores the entry's data, never its caption.
    m_strAccess = m_pAccess->currentData().toString().toStdString();
    m_bAllowPlainLogin = m_pAllowPlainLogin->isChecked() ? 1 : 0;
    m_bEnable = m_pEnable->isChecked() ? 1 : 0;
    m_strIndexPage = m_pIndexPage->text().toStdString();
    m_strSystemName = m_pSystemName->text().toStdString();
    // With both boxes as they were loaded, the text keeps its own order and spelling. Otherwise it
    // is built anew from the boxes: "webp" with AVIF newly ticked becomes "webp avif", the space
    // going in only when a word is already there, and clearing both leaves it empty.
    if (m_pWebp->isChecked() != m_bHadWebp || m_pAvif->isChecked() != m_bHadAvif) {
        m_strExtraFormats.clear();
        for (const auto& [pBox, pszWord] : {std::pair{m_pWebp, "webp"}, std::pair{m_pAvif, "avif"}})
            if (pBox->isChecked())
                m_strExtraFormats += (m_strExtraFormats.empty() ? "" : " ") + std::string(pszWord);
        // Brought up to date with the new text, so that a further call compares with what is
        // stored now and not with the first loading.
        m_bHadWebp = m_pWebp->isChecked();
        m_bHadAvif = m_pAvif->isChecked();
    }
    m_bMetrics = m_pMetrics->isChecked() ? 1 : 0;
    return true;
}
