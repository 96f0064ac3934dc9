// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebAccessPage.h"

#include "netlume/Netlume.h"

#include <QCheckBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>

namespace {
// The first word of a proxy list that is no IPv4 or IPv6 address, else
// empty. Words are separated as the server separates them.
std::string FirstNonAddress(const std::string& strList) {
    // Each round finds the start of the next word, so leading, trailing and repeated separators
    // are skipped.
    size_t nStart = 0;
    while ((nStart = strList.find_first_not_of(" \t,", nStart)) != std::string::npos) {
        // The last word has no separator after it; npos is then cut down to the length of the
        // list.
        const size_t nEnd = std::min(strList.find_first_of(" \t,", nStart), strList.size());
        const std::string strWord = strList.substr(nStart, nEnd - nStart);
        // Sized for an IPv6 address, which also has room for the shorter IPv4 one. The bytes
        // themselves are not used, only whether inet_pton could parse the word. Host names and
        // ranges written with a slash fail both calls and are returned: "proxy, other" gives
        // "proxy", from 0 to 5.
        unsigned char bytes[sizeof(in6_addr)];
        if (inet_pton(AF_INET, strWord.c_str(), bytes) != 1 &&
            inet_pton(AF_INET6, strWord.c_str(), bytes) != 1)
            return strWord;
        // Continues at the separator itself, which the next search skips.
        nStart = nEnd;
    }
    // Also the answer for an empty list or one of separators only, so the field may be left blank.
    return "";
}

// Whether the server's line on a certificate pair is about the key file.
bool IsAboutKey(const std::string& strWhy) {
    // rfind with position 0 tests for a prefix. This leans on the wording of
    // CNetlume::CertificateProblem: if those openings change, the refusal is shown at the
    // certificate field instead.
    return strWhy.rfind("the key file", 0) == 0 || strWhy.rfind("no key file", 0) == 0;
}
} // namespace

// Only builds the page. The fields stay empty until OnInitDialog copies the members in, which is
// why ShownHttpsPort has to ask whether that has happened.
CWebAccessPage::CWebAccessPage(QWidget* pParent)
    : CPropertyPage("Web access", pParent), m_pHttpsPort(new QLineEdit(this)),
      m_pCertFile(new QLineEdit(this)), m_pCertBrowse(new QPushButton("&Browse...", this)),
      m_pKeyFile(new QLineEdit(this)), m_pKeyBrowse(new QPushButton("B&rowse...", this)),
      m_pRedirectHttp(new QCheckBox("Send plain HTTP viewers to HTTPS", this)),
      m_pLivePerAddress(new QLineEdit(this)), m_pTrustedProxies(new QLineEdit(this)),
      m_pLogForwarded(new QCheckBox(
          "Name the address a trusted proxy forwards in the log and to CGI programs", this)),
      m_pControlPage(new QCheckBox("Serve the control page (/~control/) to admins", this)) {
    m_pHttpsPort->setPlaceholderText("0: off");
    m_pCertFile->setPlaceholderText("PEM certificate chain (fullchain.pem)");
    m_pKeyFile->setPlaceholderText("PEM private key (privkey.pem)");
    m_pLivePerAddress->setToolTip("0: no limit");
    m_pTrustedProxies->setToolTip("IPv4 and IPv6 addresses, separated by spaces");
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(new QLabel("HTTPS port:", this), 0, 0);
    pGrid->addWidget(m_pHttpsPort, 0, 1, 1, 2);
    pGrid->addWidget(new QLabel("Certificate file:", this), 1, 0);
    pGrid->addWidget(m_pCertFile, 1, 1);
    pGrid->addWidget(m_pCertBrowse, 1, 2);
    pGrid->addWidget(new QLabel("Key file:", this), 2, 0);
    pGrid->addWidget(m_pKeyFile, 2, 1);
    pGrid->addWidget(m_pKeyBrowse, 2, 2);
    pGrid->addWidget(m_pRedirectHttp, 3, 0, 1, 3);
    pGrid->addWidget(new QLabel("Live streams per address:", this), 4, 0);
    pGrid->addWidget(m_pLivePerAddress, 4, 1, 1, 2);
    pGrid->addWidget(new QLabel("Trusted proxies:", this), 5, 0);
    pGrid->addWidget(m_pTrustedProxies, 5, 1, 1, 2);
    pGrid->addWidget(m_pLogForwarded, 6, 0, 1, 3);
    auto* pNote = new QLabel("A reverse proxy on a trusted address is not limited as one "
                             "viewer: its viewers count by the address it forwards.",
                             this);
    pNote->setWordWrap(true);
    pGrid->addWidget(pNote, 7, 0, 1, 3);
    pGrid->addWidget(m_pControlPage, 8, 0, 1, 3);
    auto* pControlNote = new QLabel("Over HTTPS, or to a browser on this machine.", this);
    pGrid->addWidget(pControlNote, 9, 0, 1, 3);
    pGrid->setRowStretch(10, 1);
    connect(m_pCertBrowse, &QPushButton::clicked, this,
            [this] { Browse(m_pCertFile, "Certificate file"); });
    connect(m_pKeyBrowse, &QPushButton::clicked, this, [this] { Browse(m_pKeyFile, "Key file"); });
}

int CWebAccessPage::ShownHttpsPort() const {
    // Before OnInitDialog the field is empty and would read as 0, that is HTTPS off, so the member
    // answers instead.
    if (!IsInitialised())
        return m_nHttpsPort;
    // This is the port as typed so far, not yet checked: toInt gives 0 for text that is no number,
    // and the range is tested only in OnKillActive.
    return m_pHttpsPort->text().trimmed().toInt();
}

void CWebAccessPage::OnInitDialog() {
    m_pHttpsPort->setText(QString::number(m_nHttpsPort));
    m_pCertFile->setText(QString::fromStdString(m_strCertFile));
    m_pKeyFile->setText(QString::fromStdString(m_strKeyFile));
    m_pRedirectHttp->setChecked(m_bRedirectHttp);
    m_pLivePerAddress->setText(QString::number(m_nLivePerAddress));
    m_pTrustedProxies->setText(QString::fromStdString(m_strTrustedProxies));
    m_pLogForwarded->setChecked(m_bLogForwarded);
    m_pControlPage->setChecked(m_bControlPage);
}

// Serves both file fields. The dialog starts from the path already in the field, and cancelling
// leaves that text as it was.
void CWebAccessPage::Browse(QLineEdit* pEdit, const QString& title) {
    QFileDialog dialog(this, title, pEdit->text(), "PEM files (*.pem *.crt *.key);;All Files (*)");
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        pEdit->setText(dialog.selectedFiles().first());
}

// Checks everything into locals first and writes the members at the end, so a refused page leaves
// the earlier settings whole. The order runs from the numbers to the port clash, the certificate
// pair and the proxies, and the first problem found is the one shown.
bool CWebAccessPage::OnKillActive() {
    int nPort = 0;
    int nPerAddress = 0;
    if (!TakeNumber(m_pHttpsPort, &CSettings::m_nServerHttpsPort, &nPort) ||
        !TakeNumber(m_pLivePerAddress, &CSettings::m_nLivePerAddress, &nPerAddress))
        return false;
    // Port 0 means off and cannot clash, even if the HTTP port is 0 too. The HTTP port is asked
    // for at this moment through the callback, so the comparison uses its current answer; without
    // a callback the test is skipped.
    if (nPort > 0 && m_httpPort && nPort == m_httpPort())
        return Refuse(m_pHttpsPort, "HTTPS: port " + std::to_string(nPort) +
                                        " is the HTTP port; choose another.");
    // The trimmed paths are both tried and stored, so a space pasted around a path does not end up
    // in the settings.
    const std::string strCert = m_pCertFile->text().trimmed().toStdString();
    const std::string strKey = m_pKeyFile->text().trimmed().toStdString();
    // The pair is tried only while HTTPS is on: a file named for later is
    // kept as it stands.
    if (nPort > 0)
        if (const std::string strWhy = CNetlume::CertificateProblem(strCert, strKey);
            !strWhy.empty())
            return Refuse(IsAboutKey(strWhy) ? m_pKeyFile : m_pCertFile, "HTTPS: " + strWhy + ".");
    const std::string strProxies = m_pTrustedProxies->text().trimmed().toStdString();
    // Unlike the certificate pair, the list is checked even while HTTPS is off.
    if (const std::string strWord = FirstNonAddress(strProxies); !strWord.empty())
        return Refuse(m_pTrustedProxies,
                      "Trusted proxies: \"" + strWord + "\" is not an IP address.");
    // From here on nothing can refuse, so the new settings are taken over together.
    m_nHttpsPort = nPort;
    m_strCertFile = strCert;
    m_strKeyFile = strKey;
    m_bRedirectHttp = m_pRedirectHttp->isChecked() ? 1 : 0;
    m_nLivePerAddress = nPerAddress;
    m_strTrustedProxies = strProxies;
    m_bLogForwarded = m_pLogForwarded->isChecked() ? 1 : 0;
    m_bControlPage = m_pControlPage->isChecked() ? 1 : 0;
    return true;
}
