// SPDX-License-Identifier: GPL-3.0-or-later
// The control bar docked at the left of the main window: the countdown to the
// next capture, the waiting mark, the format picture and the picture size.
#pragma once

#include <QWidget>

class QLabel;

class CCountdownView : public QWidget {
    Q_OBJECT
public:
    explicit CCountdownView(QWidget* pParent = nullptr);
    void SetTime(int nHours, int nMinutes, int nSeconds);
    QString Text() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    int m_nHours = 0, m_nMinutes = 0, m_nSeconds = 0;
};

class CPictovaDlgBar : public QWidget {
    Q_OBJECT
public:
    explicit CPictovaDlgBar(QWidget* pParent = nullptr);

    void ShowCountdown(int nSeconds);
    void ShowWaiting(bool bFlag);
    void ShowImageSize(int nWidth, int nHeight);
    void ShowFormat(int nFormat);

    // What is on show, for the window and its tests.
    QString CountdownText() const;
    bool IsWaitingShown() const;
    int ShownFormat() const;
    QString SizeText() const;
    int RepaintCount() const { return m_nRepaints; }

private:
    CCountdownView* m_pCountdown;
    QLabel* m_pWaiting;
    QLabel* m_pFormats[4];
    QLabel* m_pSize;
    int m_nLastSeconds = -1;
    int m_nRepaints = 0;
    bool m_bWaiting = false;
};
