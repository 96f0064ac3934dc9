// SPDX-License-Identifier: GPL-3.0-or-later
// "Image": the picture adjustments, the capture mode and the printer port
// (these two kept but not shown: no device here has them).
#pragma once

#include "PropertyPage.h"

#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QSlider;

class CImagePage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CImagePage(QWidget* pParent = nullptr);

    // Texts, as the sheet converts them ("%d" in, decimal prefix out).
    std::string m_strRed, m_strGreen, m_strBlue, m_strBrightness, m_strContrast;
    int m_bNegative = 0;
    int m_nSnappyPort = 1; // 1 to 4
    int m_nSnappyMode = 0; // 0 to 3

    enum { kBrightness, kContrast, kRed, kGreen, kBlue, kSliders };
    QSlider* m_pSliders[kSliders];
    QLabel* m_pValues[kSliders];
    QCheckBox* m_pNegative;
    QComboBox* m_pMode;
    QComboBox* m_pPort;

    // "Reset": all five values 0, Negative cleared.
    void OnReset();

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;

private:
    std::string* Field(int nSlider);
};
