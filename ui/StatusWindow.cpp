// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {
// A list this long is emptied and started again, as a full list box was:
// far beyond what anyone scrolls through, and it keeps memory bounded.
constexpr int kMaxLines = 1000000;
} // namespace

CStatusWindow::CStatusWindow(QWidget* pParent)
    : QDialog(pParent, Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      m_pList(new QListWidget(this)), m_pStayOnTop(new QCheckBox("Stay on top", this)) {
    setWindowTitle("Pictova Status");
    setModal(false);
    // Laid out in batches so a long list never holds the window up.
    m_pList->setLayoutMode(QListView::Batched);
    m_pList->setBatchSize(2000);
    m_pList->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_pList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pList);
    auto* pRow = new QHBoxLayout;
    auto* pClear = new QPushButton("Clear", this);
    pClear->setAutoDefault(false);
    pRow->addWidget(pClear);
    pRow->addStretch();
    pRow->addWidget(m_pStayOnTop);
    pLayout->addLayout(pRow);
    resize(420, 240);
    connect(pClear, &QPushButton::clicked, this, &CStatusWindow::Clear);
    connect(m_pStayOnTop, &QCheckBox::toggled, this, &CStatusWindow::OnStayOnTop);
}

void CStatusWindow::AddMessage(const std::string& strText) {
    if (!m_bEnabled)
        return;
    const QString text = QString::fromStdString(strText);
    const int nWidth = QFontMetrics(m_pList->font()).horizontalAdvance(text);
    if (nWidth >= m_nMaxWidth)
        m_nMaxWidth = nWidth;
    m_pending << text;
    if (!m_bFlushQueued) {
        m_bFlushQueued = true;
        QTimer::singleShot(0, this, &CStatusWindow::Flush);
    }
}

void CStatusWindow::Flush() {
    m_bFlushQueued = false;
    if (m_pending.isEmpty())
        return;
    if (m_pList->count() + m_pending.size() > kMaxLines) {
        m_pList->clear();
        if (m_pending.size() > kMaxLines)
            m_pending = m_pending.mid(m_pending.size() - kMaxLines);
    }
    const bool bFirstRow = m_pList->count() == 0;
    m_pList->addItems(m_pending);
    m_pending.clear();
    // The first row is as wide as the widest message seen, so the scrolling
    // extent stays that wide after Clear.
    if (bFirstRow || m_nMaxWidth != m_nAppliedWidth) {
        const QFontMetrics metrics(m_pList->font());
        m_pList->item(0)->setSizeHint(QSize(m_nMaxWidth + 8, metrics.height() + 2));
        m_nAppliedWidth = m_nMaxWidth;
    }
    const int nRow = m_pList->count() - 1;
    m_pList->setCurrentRow(nRow);
    m_pList->scrollToItem(m_pList->item(nRow));
}

void CStatusWindow::Clear() {
    m_pending.clear();
    m_pList->clear();
}

void CStatusWindow::OnStayOnTop(bool bOn) {
    m_bStayOnTop = bOn ? 1 : 0;
    const QRect geometry = this->geometry();
    const bool bVisible = isVisible();
    setWindowFlag(Qt::WindowStaysOnTopHint, bOn);
    setGeometry(geometry);
    if (bVisible)
        show();
}

void CStatusWindow::closeEvent(QCloseEvent* pEvent) {
    pEvent->ignore();
    hide();
    if (m_onClosed)
        m_onClosed();
}

void CStatusWindow::reject() {
    // Escape closes it like the close box.
    hide();
    if (m_onClosed)
        m_onClosed();
}
