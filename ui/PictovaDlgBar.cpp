// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictovaDlgBar.h"

#include "Artwork.h"

#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>

// Shows capture status in a vertical bar: a countdown drawn glyph by glyph, a waiting mark, one of
// four format pictures and a size text. The owner pushes new states in through the Show methods,
// and the bar passes the split time on to the countdown view, which repaints itself. The getters
// report what was last set, even while the bar itself is not on screen.
CCountdownView::CCountdownView(QWidget* pParent) : QWidget(pParent) {
    // Qt no longer clears the background before painting, so paintEvent has to fill the whole
    // rectangle.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CCountdownView::SetTime(int nHours, int nMinutes, int nSeconds) {
    m_nHours = nHours;
    m_nMinutes = nMinutes;
    m_nSeconds = nSeconds;
    // Only schedules a repaint; Qt merges several calls made before the next paint event.
    update();
}

QString CCountdownView::Text() const {
    return QString::asprintf("%02d:%02d:%02d", m_nHours, m_nMinutes, m_nSeconds);
}

QSize CCountdownView::sizeHint() const {
    // Room for the 8 characters of "00:00:00" plus a margin of 8 pixels at the sides and 6 above
    // and below.
    return {8 * Artwork::kGlyphAdvance + 16, Artwork::kGlyphHeight + 12};
}

void CCountdownView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0x10, 0x18, 0x10));
    painter.setPen(QColor(0x80, 0x80, 0x80));
    // A one-pixel outline is drawn along the right and bottom edge of the given rectangle, so
    // without the -1 those two sides would fall outside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    // The glyph block is centred in the frame shrunk by 3 pixels a side.
    const QRectF inner = QRectF(rect()).adjusted(3, 3, -3, -3);
    const QString text = Text();
    const qreal width = text.size() * Artwork::kGlyphAdvance;
    // At the hinted width the inner frame is 10 pixels wider than the text, so the first glyph
    // starts at 3 + 5 = 8.
    qreal x = inner.left() + (inner.width() - width) / 2;
    const qreal y = inner.top() + (inner.height() - Artwork::kGlyphHeight) / 2;
    for (const QChar c : text) {
        // Glyphs 0 to 9 are the digits and glyph 10 is the colon.
        const int nGlyph = c == ':' ? 10 : c.digitValue();
        Artwork::DrawGlyph(painter, QRectF(x, y, Artwork::kGlyphAdvance, Artwork::kGlyphHeight),
                           nGlyph);
        x += Artwork::kGlyphAdvance;
    }
}

CPictovaDlgBar::CPictovaDlgBar(QWidget* pParent)
    : QWidget(pParent), m_pCountdown(new CCountdownView(this)), m_pWaiting(new QLabel(this)),
      m_pSize(new QLabel(this)) {
    // Drawn at twice the size at least, so they stay sharp on scaled screens.
    const qreal dpr = std::max<qreal>(devicePixelRatioF(), 2.0);
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(new QLabel("Next snap", this));
    pLayout->addWidget(m_pCountdown);
    m_pWaiting->setPixmap(Artwork::WaitingPixmap(dpr));
    m_pWaiting->setToolTip("Waiting for the chosen start time");
    m_pWaiting->setVisible(false);
    pLayout->addWidget(m_pWaiting, 0, Qt::AlignHCenter);
    pLayout->addWidget(new QLabel("Format", this));
    for (int i = 0; i < 4; ++i) {
        m_pFormats[i] = new QLabel(this);
        m_pFormats[i]->setPixmap(Artwork::FormatPixmap(i, dpr));
        m_pFormats[i]->setVisible(false);
        pLayout->addWidget(m_pFormats[i], 0, Qt::AlignHCenter);
    }
    pLayout->addWidget(m_pSize, 0, Qt::AlignHCenter);
    pLayout->addStretch();
}

void CPictovaDlgBar::ShowCountdown(int nSeconds) {
    // Hours wrap at a day: 90061 seconds is 25:01:01 and shows as 01:01:01.
    const int nHours = (nSeconds / 3600) % 24;
    const int nMinutes = (nSeconds / 60) % 60;
    const int nSecs = nSeconds % 60;
    // Repeated calls within the same second cost no repaint. The initial -1 matches no seconds
    // value from 0 to 59, so the first countdown gets through.
    if (nSecs == m_nLastSeconds)
        return;
    m_nLastSeconds = nSecs;
    ++m_nRepaints;
    m_pCountdown->SetTime(nHours, nMinutes, nSecs);
}

void CPictovaDlgBar::ShowWaiting(bool bFlag) {
    m_bWaiting = bFlag;
    m_pWaiting->setVisible(bFlag);
}

void CPictovaDlgBar::ShowImageSize(int nWidth, int nHeight) {
    m_pSize->setText(QString::asprintf("%d x %d", nWidth, nHeight));
}

void CPictovaDlgBar::ShowFormat(int nFormat) {
    // An unknown format leaves the picture shown before in place.
    if (nFormat < 0 || nFormat > 3)
        return;
    for (int i = 0; i < 4; ++i)
        m_pFormats[i]->setVisible(i == nFormat);
}

QString CPictovaDlgBar::CountdownText() const {
    return m_pCountdown->Text();
}

bool CPictovaDlgBar::IsWaitingShown() const {
    return m_bWaiting;
}

int CPictovaDlgBar::ShownFormat() const {
    // isHidden tells whether the label itself was hidden; isVisible would also be false while the
    // bar's window is not shown.
    for (int i = 0; i < 4; ++i)
        if (!m_pFormats[i]->isHidden())
            return i;
    return -1;
}

QString CPictovaDlgBar::SizeText() const {
    return m_pSize->text();
}
