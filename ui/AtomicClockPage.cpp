// SPDX-License-Identifier: GPL-3.0-or-later
#include "AtomicClockPage.h"

#include "ClockSync.h"
#include "MessageBox.h"
#include "SpinEdit.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace {

// Lets the user choose whether and how often the clock is set from a time page, and try that page
// at once. The page hooks copy the members into the controls, and back again once the hour limit
// is accepted. Both buttons instead read the address straight from its field, run the request
// under a wait cursor and hand the resulting message to Show, which maps its icon and opens the
// box.
void Show(QWidget* pParent, const SUserMessage& message) {
    EBoxIcon eIcon = EBoxIcon::None;
    if (message.eIcon == EMessageIcon::Exclamation)
        eIcon = EBoxIcon::Exclamation;
    else if (message.eIcon == EMessageIcon::Information)
        eIcon = EBoxIcon::Information;
    ShowMessageBox(pParent, message.strText, eIcon, message.strTitle);
}

} // namespace

// An empty fetchPage makes both buttons use the built-in request, and a null pSetter selects
// SystemClockSetter(). The page keeps only the pointer, so a setter passed in must outlive its use
// here.
CAtomicClockPage::CAtomicClockPage(std::function<std::string(const std::string&)> fetchPage,
                                   IClockSetter* pSetter, QWidget* pParent)
    : CPropertyPage("Time Sync", pParent),
      m_pSync(new QCheckBox("Yes, please syncrhonize my PC's clock", this)),
      m_pUrl(new QLineEdit(this)),
      m_pLimitSync(new QCheckBox("Limit to no more than once every", this)),
      m_pLimitHours(new CSpinEdit(1, 24, this)), m_fetchPage(std::move(fetchPage)),
      m_pSetter(pSetter) {
    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(m_pSync, 0, 0, 1, 3);
    pGrid->addWidget(new QLabel("Internet address for US Naval Observatory master clock:", this), 1,
                     0, 1, 3);
    pGrid->addWidget(m_pUrl, 2, 0, 1, 3);
    pGrid->addWidget(m_pLimitSync, 3, 0);
    pGrid->addWidget(m_pLimitHours, 3, 1);
    pGrid->addWidget(new QLabel("hour(s)", this), 3, 2);
    auto* pTest = new QPushButton("&Test", this);
    auto* pGetSet = new QPushButton("Get && &Set", this);
    pGrid->addWidget(pTest, 4, 1);
    pGrid->addWidget(pGetSet, 4, 2);
    pGrid->setRowStretch(5, 1);
    connect(pTest, &QPushButton::clicked, this, &CAtomicClockPage::OnTest);
    connect(pGetSet, &QPushButton::clicked, this, &CAtomicClockPage::OnGetAndSet);
}

void CAtomicClockPage::OnInitDialog() {
    m_pSync->setChecked(m_bSync);
    m_pUrl->setText(QString::fromStdString(m_strUrl));
    m_pLimitSync->setChecked(m_bLimitSync);
    m_pLimitHours->setText(QString::number(m_nLimitHours));
}

bool CAtomicClockPage::OnKillActive() {
    int nHours = 0;
    // The number is checked before anything is stored, so a refused value leaves every member as
    // it was and keeps the page from being left.
    if (!TakeNumber(m_pLimitHours->Edit(), &CSettings::m_nClockLimitHours, &nHours))
        return false;
    m_nLimitHours = nHours;
    m_bSync = m_pSync->isChecked() ? 1 : 0;
    m_strUrl = m_pUrl->text().toStdString();
    m_bLimitSync = m_pLimitSync->isChecked() ? 1 : 0;
    return true;
}

void CAtomicClockPage::OnTest() {
    m_strUrl = m_pUrl->text().toStdString();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const SUserMessage message =
        m_fetchPage ? TestTimePageResponse(m_fetchPage(m_strUrl)) : TestTimePage(m_strUrl);
    // Restored before the box opens, so the message does not appear under the wait cursor.
    QApplication::restoreOverrideCursor();
    Show(this, message);
}

void CAtomicClockPage::OnGetAndSet() {
    m_strUrl = m_pUrl->text().toStdString();
    IClockSetter& setter = m_pSetter ? *m_pSetter : SystemClockSetter();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    SUserMessage message;
    // A supplied fetcher replaces only the download: its response still sets the clock through the
    // same setter, and the result is turned into a message afterwards.
    if (m_fetchPage) {
        SClockSyncResult result;
        SyncClockFromResponse(m_fetchPage(m_strUrl), setter, &result);
        message = ClockSyncMessage(result);
    } else {
        message = GetAndSetClock(m_strUrl, setter);
    }
    QApplication::restoreOverrideCursor();
    Show(this, message);
}
