// SPDX-License-Identifier: GPL-3.0-or-later
// "Schedule": the weekdays and periods captures are limited to, and the
// offline picture. The offline picture dialog writes the settings record at
// once, whatever becomes of the sheet.
#pragma once

#include "PropertyPage.h"

#include <functional>
#include <string>
#include <vector>

class CSettings;
class COfflineImageDialog;
class QCheckBox;
class QListWidget;

class CSchedulePage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CSchedulePage(CSettings& settings, QWidget* pParent = nullptr);

    int m_bUseSchedule = 0;
    int m_bDays[7] = {1, 1, 1, 1, 1, 1, 1}; // Monday first
    std::vector<std::string> m_arrPeriods;

    QCheckBox* m_pUseSchedule;
    QCheckBox* m_pDays[7];
    QListWidget* m_pPeriods;

    void AppendPeriod(const QString& text);
    // "Delete": the selected period, if any.
    void OnDelete();
    void OnAdd();
    void OnOfflineImage();
    // Runs instead of the modal offline dialog (tests): it may change the
    // dialog's controls and answers whether OK was pressed.
    std::function<bool(COfflineImageDialog&)> m_runOfflineDialog;

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;

private:
    CSettings& m_settings;
};
