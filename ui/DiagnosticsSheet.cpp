// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsSheet.h"

#include "Clock.h"
#include "MessageBox.h"
#include "Settings.h"
#include "SystemInfo.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFont>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWizardPage>
#include <cstdlib>

namespace {

// A wizard page whose Next runs a step first, and whose text is built the
// first time it is shown.
class CStepPage : public QWizardPage {
public:
    // Optional step run when the wizard validates the page, which happens on Next and on Finish.
    std::function<void()> m_onNext;
    std::function<void()> m_onFirstShow;
    // The result is always true, so a step in m_onNext can report a failure but cannot hold the
    // user on the page.
    bool validatePage() override {
        if (m_onNext)
            m_onNext();
        return true;
    }
    // QWizard calls this again when the user goes Back and then Next. Clearing the function after
    // its first run keeps a text the user has edited from being rebuilt and overwritten.
    void initializePage() override {
        if (m_onFirstShow) {
            m_onFirstShow();
            m_onFirstShow = nullptr;
        }
    }
};

QFont FixedFont() {
    QFont font("DejaVu Sans Mono");
    // The hint makes Qt pick another monospaced font when the named family is not installed, so
    // aligned columns stay aligned.
    font.setStyleHint(QFont::Monospace);
    return font;
}

// Report texts end lines in CR LF; the edit fields show plain line feeds.
QString ForEdit(const std::string& strText) {
    return QString::fromStdString(strText).remove('\r');
}

// Undoes ForEdit for the report: "a\nb" in the field becomes "a\r\nb". The input must hold no
// carriage returns before its line feeds, or they would be doubled.
std::string FromEdit(const QString& text) {
    std::string out;
    for (const QChar c : text) {
        if (c == '\n')
            out += "\r\n";
        else
            out += QString(c).toStdString();
    }
    return out;
}

// A step that shows one report text in a fixed font, built when the step is
// first shown.
CStepPage* NewTextStep(const char* pszTitle, QPlainTextEdit* pText,
                       std::function<std::string()> makeText) {
    // Created without a parent; setPage hands it to the wizard, which then owns it along with the
    // controls in its layout.
    auto* pPage = new CStepPage;
    pPage->setTitle(pszTitle);
    auto* pLayout = new QVBoxLayout(pPage);
    pText->setFont(FixedFont());
    pLayout->addWidget(pText);
    // The lambda outlives this function, so it takes over makeText by move and keeps only the
    // pointer to the edit field, which belongs to the same page.
    pPage->m_onFirstShow = [pText, makeText = std::move(makeText)] {
        pText->setPlainText(ForEdit(makeText()));
    };
    return pPage;
}

} // namespace

// Settings and clock are held by reference and must outlive the wizard. The input fields start
// without a parent and get one when they are placed in a page's layout.
CDiagnosticsSheet::CDiagnosticsSheet(CSettings& settings, std::string strInterface, IClock& clock,
                                     QWidget* pParent)
    : QWizard(pParent), m_pName(new QLineEdit), m_pEmail(new QLineEdit), m_pPhone(new QLineEdit),
      m_pProblemType(new QComboBox), m_pDescription(new QPlainTextEdit),
      m_pRepeatable(new QCheckBox("This problem is repeatable")), m_pSystem(new QPlainTextEdit),
      m_pSettingsDump(new QPlainTextEdit), m_pDelivery(new QButtonGroup(this)),
      m_settings(settings), m_strInterface(std::move(strInterface)), m_clock(clock) {
    setWindowTitle("Wizard");
    setWizardStyle(QWizard::ClassicStyle);
    setOption(QWizard::NoBackButtonOnStartPage, true);

    auto* pIdentification = new CStepPage;
    pIdentification->setTitle("Introduction and Identification");
    auto* pForm = new QFormLayout(pIdentification);
    pForm->addRow(new QLabel("This assistant collects what our support needs to help you: who "
                             "you are, the problem, this computer and the program's settings."));
    pForm->addRow("Your name:", m_pName);
    pForm->addRow("E-mail address:", m_pEmail);
    pForm->addRow("Phone number(s):", m_pPhone);
    m_pName->setText(QString::fromStdString(settings.m_strUserName));
    m_pEmail->setText(QString::fromStdString(settings.m_strUserEmail));
    m_pPhone->setText(QString::fromStdString(settings.m_strUserPhone));
    // Stores the contact details as soon as this step is left, so they are kept even if the wizard
    // is cancelled later.
    pIdentification->m_onNext = [this] { StoreIdentification(); };
    setPage(kIdentification, pIdentification);

    auto* pProblem = new CStepPage;
    pProblem->setTitle("Problem description");
    auto* pProblemLayout = new QVBoxLayout(pProblem);
    for (const char* pszType : kProblemTypes)
        m_pProblemType->addItem(pszType);
    m_pProblemType->setCurrentIndex(0);
    m_pDescription->setPlainText(kProblemDescriptionPreset);
    pProblemLayout->addWidget(m_pProblemType);
    pProblemLayout->addWidget(m_pDescription);
    pProblemLayout->addWidget(m_pRepeatable);
    setPage(kProblem, pProblem);

    setPage(kSystem,
            NewTextStep("System Analysis", m_pSystem, [] { return GetSystemInformation(); }));
    // The dump reads m_settings when the step is first shown, not when the wizard is built, so it
    // includes changes made to the settings up to then.
    setPage(kInterface, NewTextStep("Interface Details", m_pSettingsDump, [this] {
                return BuildSettingsDump(m_settings, m_strInterface, "", ProgramFiles());
            }));

    auto* pDone = new CStepPage;
    pDone->setTitle("Almost Done");
    auto* pDoneLayout = new QVBoxLayout(pDone);
    auto* pSend = new QRadioButton("&Send this report over the internet");
    auto* pCopy = new QRadioButton(
        "&Copy this report to the clipboard and allow you to paste it into a mail message");
    // The ids are what SendChosen tests: 1 sends, 0 copies. They do not follow the order on
    // screen, where the send button comes first.
    m_pDelivery->addButton(pCopy, 0);
    m_pDelivery->addButton(pSend, 1);
    pCopy->setChecked(true);
    pDoneLayout->addWidget(pSend);
    pDoneLayout->addWidget(pCopy);
    pDoneLayout->addStretch();
    setPage(kAlmostDone, pDone);
    resize(560, 420);
}

void CDiagnosticsSheet::StoreIdentification() {
    m_settings.SetUserName(m_pName->text().toStdString());
    m_settings.SetUserEmail(m_pEmail->text().toStdString());
    m_settings.SetUserPhone(m_pPhone->text().toStdString());
    // The setters have already changed the settings in memory, so after a failed save the new
    // details still apply while the program runs, and the wizard moves on.
    if (!m_settings.Save())
        ShowStopMessage(this, "The settings could not be saved to the profile " +
                                  m_settings.GetProfilePath() + ": " + m_settings.GetLastError());
}

// Reads the controls rather than the sources behind them, so the user's edits to the system and
// settings texts go into the report. A text step that was never shown contributes an empty text.
SProblemReport CDiagnosticsSheet::Report() const {
    SProblemReport report;
    report.strName = m_pName->text().toStdString();
    report.strEmail = m_pEmail->text().toStdString();
    report.strPhone = m_pPhone->text().toStdString();
    report.strProblemType = m_pProblemType->currentText().toStdString();
    report.bRepeatable = m_pRepeatable->isChecked() ? 1 : 0;
    report.strDescription = FromEdit(m_pDescription->toPlainText());
    report.strSystemInformation = FromEdit(m_pSystem->toPlainText());
    report.strSettingsDump = FromEdit(m_pSettingsDump->toPlainText());
    return report;
}

std::string CDiagnosticsSheet::ReportText() const {
    return BuildReportText(Report(), m_clock);
}

int CDiagnosticsSheet::SendChosen() const {
    return m_pDelivery->checkedId() == 1 ? 1 : 0;
}

void CDiagnosticsSheet::Deliver() {
    // Built once before the branch, so sending and copying deliver the same text.
    const std::string strReport = ReportText();
    const std::string strEmail = m_pEmail->text().toStdString();
    const SSupportAddress address = SupportAddressFromEnvironment();
    if (SendChosen()) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // A function set in m_send takes the place of SendReport and receives the e-mail address
        // and report, but not the support address.
        if (m_send)
            m_send(strEmail, strReport);
        else
            SendReport(address, strEmail, strReport);
        QApplication::restoreOverrideCursor();
        return;
    }
    QApplication::clipboard()->setText(QString::fromStdString(strReport));
    // The message is built from the support address, since after copying the user still has to
    // mail the report.
    const SUserMessage message = ClipboardReportMessage(address);
    ShowMessageBox(this, message.strText, EBoxIcon::Exclamation, message.strTitle);
}
