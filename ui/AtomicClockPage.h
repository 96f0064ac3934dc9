// SPDX-License-Identifier: GPL-3.0-or-later
// "Time Sync": setting the clock from a time page after each upload, and on
// demand with "&Test" and "Get && &Set".
#pragma once

#include "PropertyPage.h"

#include <functional>
#include <string>

class CSpinEdit;
class IClockSetter;
class QCheckBox;
class QLineEdit;

class CAtomicClockPage : public CPropertyPage {
    Q_OBJECT
public:
    CAtomicClockPage(std::function<std::string(const std::string&)> fetchPage,
                     IClockSetter* pSetter, QWidget* pParent = nullptr);

    int m_bSync = 0;
    std::string m_strUrl;
    int m_bLimitSync = 0;
    int m_nLimitHours = 1; // 1 to 24

    QCheckBox* m_pSync;
    QLineEdit* m_pUrl;
    QCheckBox* m_pLimitSync;
    CSpinEdit* m_pLimitHours;

    void OnTest();
    void OnGetAndSet();

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;

private:
    std::function<std::string(const std::string&)> m_fetchPage;
    IClockSetter* m_pSetter;
};
