// SPDX-License-Identifier: GPL-3.0-or-later
// A tabbed configuration sheet: its pages in tab order, OK and Cancel. A
// page whose values are out of range cannot be left, by another tab or by
// OK. OK runs the sheet's copy-back before the dialog closes.
#pragma once

#include <QDialog>
#include <functional>
#include <vector>

class CPropertyPage;
class CSettings;
class QPushButton;
class QTabWidget;

// Writes the settings to their profile file; when that fails a stop message
// says why, and the settings stay in effect. Returns Save()'s result.
int SaveProfileOrSay(QWidget* pParent, CSettings& settings);

class CConfigSheet : public QDialog {
    Q_OBJECT
public:
    CConfigSheet(const QString& title, int nStartPage, QWidget* pParent = nullptr);

    void AddPage(CPropertyPage* pPage);
    int PageCount() const { return static_cast<int>(m_arrPages.size()); }
    CPropertyPage* Page(int nIndex) const { return m_arrPages.at(nIndex); }
    int ActiveIndex() const;
    CPropertyPage* ActivePage() const;
    // Switches tabs as a click on the tab would; false when the current
    // page refused to be left.
    bool SetActivePage(int nIndex);
    QPushButton* OkButton() const { return m_pOk; }
    QPushButton* CancelButton() const { return m_pCancel; }
    // Called on OK once the active page was accepted.
    void SetCopyBack(std::function<void()> copyBack) { m_copyBack = std::move(copyBack); }

protected:
    int SaveProfile(CSettings& settings) { return SaveProfileOrSay(this, settings); }
    void showEvent(QShowEvent* pEvent) override;

private:
    void OnOk();
    void OnTabChanged(int nIndex);

    QTabWidget* m_pTabs;
    QPushButton* m_pOk;
    QPushButton* m_pCancel;
    std::vector<CPropertyPage*> m_arrPages;
    std::function<void()> m_copyBack;
    int m_nStartPage;
    int m_nShownIndex = -1;
    bool m_bReverting = false;
};
