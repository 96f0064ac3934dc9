#include "StatusWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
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
    m_pList->setUniformItemSizes(true);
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
    if (m_pList->count() >= kMaxLines)
        m_pList->clear();
    const QString text = QString::fromStdString(strText);
    m_pList->addItem(text);
    const int nRow = m_pList->count() - 1;
    m_pList->setCurrentRow(nRow);
    m_pList->scrollToItem(m_pList->item(nRow));
    const int nWidth = QFontMetrics(m_pList->font()).horizontalAdvance(text);
    if (nWidth >= m_nMaxWidth)
        m_nMaxWidth = nWidth;
}

void CStatusWindow::Clear() {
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
