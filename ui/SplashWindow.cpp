// SPDX-License-Identifier: GPL-3.0-or-later
#include "SplashWindow.h"

#include "Artwork.h"

#include <QApplication>
#include <QEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

// Shows a centred splash until its timer fires or a key or mouse press reaches the
// application-wide event filter. Both routes end in Dismiss, which calls onGone once and hides the
// window without deleting it. The QApplication must exist before construction.
CSplashWindow::CSplashWindow(std::function<void()> onGone, int nMilliseconds)
    : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      m_onGone(std::move(onGone)) {
    setFixedSize(400, 220);
    if (QScreen* pScreen = QApplication::primaryScreen())
        move(pScreen->availableGeometry().center() - rect().center());
    qApp->installEventFilter(this);
    QTimer::singleShot(nMilliseconds, this, &CSplashWindow::Dismiss);
}

CSplashWindow::~CSplashWindow() {
    qApp->removeEventFilter(this);
}

void CSplashWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, Artwork::SplashPixmap(devicePixelRatioF()));
}

bool CSplashWindow::eventFilter(QObject* pWatched, QEvent* pEvent) {
    switch (pEvent->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::NonClientAreaMouseButtonPress:
        // Queued so that the press is delivered before onGone runs. One press may pass the filter
        // several times, and m_bGone absorbs the extra calls.
        QTimer::singleShot(0, this, &CSplashWindow::Dismiss);
        break;
    default:
        break;
    }
    return QWidget::eventFilter(pWatched, pEvent);
}

void CSplashWindow::Dismiss() {
    if (m_bGone)
        return;
    // Set before the callback, which could run an event loop and let the timer call Dismiss again.
    m_bGone = true;
    qApp->removeEventFilter(this);
    // The main window comes up before the splash goes, so the program never
    // has no window at all.
    if (m_onGone)
        m_onGone();
    hide();
}
