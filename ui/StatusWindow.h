// SPDX-License-Identifier: GPL-3.0-or-later
// "Pictova Status": the status log, one line per message in arrival order.
// Lines are taken only once the window was shown; closing it with its close
// box hides it but keeps lines coming.
#pragma once

#include <QDialog>
#include <QStringList>
#include <functional>
#include <string>

class QCheckBox;
class QListWidget;

class CStatusWindow : public QDialog {
    Q_OBJECT
public:
    explicit CStatusWindow(QWidget* pParent = nullptr);

    // On the UI thread.
    // Lines arrive in bursts: they are queued and put into the list together
    // once the event loop runs, so a flood cannot stall the window.
    void AddMessage(const std::string& strText);
    // Puts the queued lines into the list now.
    void Flush();
    void Clear();
    void SetEnabled(int bEnabled) { m_bEnabled = bEnabled; }
    int IsEnabled() const { return m_bEnabled; }
    int MaxWidth() const { return m_nMaxWidth; }
    // Called when the close box hid the window.
    void SetOnClosed(std::function<void()> onClosed) { m_onClosed = std::move(onClosed); }

    QListWidget* m_pList;
    QCheckBox* m_pStayOnTop;

protected:
    void closeEvent(QCloseEvent* pEvent) override;
    void reject() override;

private:
    void OnStayOnTop(bool bOn);

    QStringList m_pending;
    bool m_bFlushQueued = false;
    int m_bEnabled = 0;
    int m_nMaxWidth = 0;
    int m_nAppliedWidth = 0;
    int m_bStayOnTop = 0;
    std::function<void()> m_onClosed;
};
