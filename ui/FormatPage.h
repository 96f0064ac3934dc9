// SPDX-License-Identifier: GPL-3.0-or-later
// "Format": the picture format, the quality and grey pictures.
#pragma once

#include "PropertyPage.h"

class QButtonGroup;
class QCheckBox;
class QLabel;
class QSlider;

class CFormatPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CFormatPage(QWidget* pParent = nullptr);

    int m_nFormat = 2; // 0 BMP, 1 GIF, 2 JPEG, 3 PNG, 4 WebP, 5 AVIF
    int m_nImageQuality = 75;
    int m_bGrayscale = 0;

    QButtonGroup* m_pFormats;
    QSlider* m_pQuality;
    QLabel* m_pQualityValue;
    QCheckBox* m_pGrayscale;

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;
};
