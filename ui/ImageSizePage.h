// SPDX-License-Identifier: GPL-3.0-or-later
// "Size": a standard size of the device, or a custom size in pixels.
#pragma once

#include "PropertyPage.h"

#include <utility>
#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

class CImageSizePage : public CPropertyPage {
    Q_OBJECT
public:
    CImageSizePage(std::vector<std::pair<int, int>> arrSizes, bool bSupportsCustom,
                   QWidget* pParent = nullptr);

    int m_bCustomImageSize = 0; // 0 "Standard", 1 "Custom (measured in pixels)"
    int m_nImageWidth = 0;
    int m_nImageHeight = 0;
    int m_nCustomImageWidth = 0;
    int m_nCustomImageHeight = 0;

    QButtonGroup* m_pKind;
    QListWidget* m_pSizes;
    QLineEdit* m_pCustomWidth;
    QLineEdit* m_pCustomHeight;
    QRadioButton* m_pCustomRadio;

    // The sizes of another source (chosen on the Camera page): the list is
    // filled again, with the page's size selected when the source has it.
    void SetSizes(std::vector<std::pair<int, int>> arrSizes, bool bSupportsCustom);

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;

private:
    void UpdateEnabled();
    void FillList();
    std::vector<std::pair<int, int>> m_arrSizes;
    bool m_bSupportsCustom;
    std::vector<QLabel*> m_arrCustomLabels;
};
