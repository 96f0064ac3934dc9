// SPDX-License-Identifier: GPL-3.0-or-later
// The splash shown while the program starts: 2000 ms, or until a key or a
// mouse button is pressed anywhere in the program.
#pragma once

#include <QWidget>
#include <functional>

class CSplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit CSplashWindow(std::function<void()> onGone, int nMilliseconds = 2000);
    ~CSplashWindow() override;

    // Goes away now (once).
    void Dismiss();

protected:
    void paintEvent(QPaintEvent* pEvent) override;
    bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
    std::function<void()> m_onGone;
    bool m_bGone = false;
};
