// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConfigSheet.h"

#include "MessageBox.h"
#include "PropertyPage.h"
#include "Settings.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

// Holds the pages in tabs and lets a page be left only when its KillActive agrees. The tab widget
// reports a change after it has happened, so m_nShownIndex remembers the page being left and a
// refusal switches back to it. m_bReverting marks switches made by the sheet itself, which
// OnTabChanged must ignore. Pages are initialised when first needed, on show or on a tab change,
// so their members have to be filled before that. Cancel closes without running the copy-back.
CConfigSheet::CConfigSheet(const QString& title, int nStartPage, QWidget* pParent)
    : QDialog(pParent), m_pTabs(new QTabWidget(this)), m_nStartPage(nStartPage) {
    setWindowTitle(title);
    auto* pLayout = new QVBoxLayout(this);
    m_pTabs->setUsesScrollButtons(false); // every tab in sight, as the sheets always were
    pLayout->addWidget(m_pTabs);
    auto* pButtons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    m_pOk = pButtons->button(QDialogButtonBox::Ok);
    m_pCancel = pButtons->button(QDialogButtonBox::Cancel);
    pLayout->addWidget(pButtons);
    connect(m_pOk, &QPushButton::clicked, this, &CConfigSheet::OnOk);
    connect(m_pCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_pTabs, &QTabWidget::currentChanged, this, &CConfigSheet::OnTabChanged);
}

void CConfigSheet::AddPage(CPropertyPage* pPage) {
    m_arrPages.push_back(pPage);
    m_bReverting = true; // the first tab becomes current without a page to leave
    m_pTabs->addTab(pPage, pPage->Title());
    m_bReverting = false;
    if (PageCount() == 1)
        m_nShownIndex = 0;
    // The start page can only be selected once it exists: with start page 2 this happens at the
    // third AddPage. It is initialised later, in showEvent.
    if (m_nStartPage == PageCount() - 1) {
        m_bReverting = true;
        m_pTabs->setCurrentIndex(m_nStartPage);
        m_bReverting = false;
        m_nShownIndex = m_nStartPage;
    }
}

int CConfigSheet::ActiveIndex() const {
    return m_pTabs->currentIndex();
}

CPropertyPage* CConfigSheet::ActivePage() const {
    const int n = ActiveIndex();
    return n >= 0 && n < PageCount() ? m_arrPages[n] : nullptr;
}

bool CConfigSheet::SetActivePage(int nIndex) {
    m_pTabs->setCurrentIndex(nIndex);
    // OnTabChanged runs inside setCurrentIndex, so a refusal has already been undone here: going
    // from tab 1 to 3 leaves 1 current and gives false.
    return ActiveIndex() == nIndex;
}

int SaveProfileOrSay(QWidget* pParent, CSettings& settings) {
    const int bSaved = settings.Save();
    if (!bSaved)
        ShowStopMessage(pParent, "The settings could not be saved to the profile " +
                                     settings.GetProfilePath() + ": " + settings.GetLastError() +
                                     "\nThey stay in effect until the program ends.");
    return bSaved;
}

void CConfigSheet::showEvent(QShowEvent* pEvent) {
    QDialog::showEvent(pEvent);
    if (CPropertyPage* pPage = ActivePage())
        pPage->EnsureInitialised();
}

void CConfigSheet::OnTabChanged(int nIndex) {
    if (m_bReverting)
        return;
    const int nPrevious = m_nShownIndex;
    if (nPrevious >= 0 && nPrevious < PageCount() && nPrevious != nIndex &&
        !m_arrPages[nPrevious]->KillActive()) {
        // Without the flag, switching back would count as leaving the new tab and would check that
        // page, which may not be initialised yet.
        m_bReverting = true;
        m_pTabs->setCurrentIndex(nPrevious);
        m_bReverting = false;
        return;
    }
    m_nShownIndex = nIndex;
    if (nIndex >= 0 && nIndex < PageCount())
        m_arrPages[nIndex]->EnsureInitialised();
}

void CConfigSheet::OnOk() {
    // Only the page on screen can hold an unchecked value: the others were
    // checked when they were left.
    if (CPropertyPage* pPage = ActivePage(); pPage && !pPage->KillActive())
        return;
    // Runs after KillActive, which brings the page's members up to date, and before accept, so the
    // results are in place when the dialog closes.
    if (m_copyBack)
        m_copyBack();
    accept();
}
