// SPDX-License-Identifier: GPL-3.0-or-later
// "Caption": the text drawn into each picture, its font, colours and corner.
#pragma once

#include "PropertyPage.h"

#include <string>

class QButtonGroup;
class QCheckBox;
class QLabel;
class QLineEdit;

class CCaptionPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CCaptionPage(QWidget* pParent = nullptr);

    int m_bDraw = 0;
    std::string m_strText;
    std::string m_strFontName = "Arial";
    int m_nFontSize = 10;
    int m_crFontColor = 0; // 0x00BBGGRR
    int m_bDrawBackground = 0;
    int m_crBackgroundColor = 0; // 0x00BBGGRR
    int m_nOrientation = 1;      // 0 top left, 1 bottom left, 2 bottom right, 3 top right

    QCheckBox* m_pDraw;
    QLineEdit* m_pText;
    QCheckBox* m_pDrawBackground;
    QButtonGroup* m_pCorners;
    QLabel* m_pFontLabel;

    // "%s, %dpt" of the face and size.
    QString FontLabelText() const;
    void OnFont();
    void OnBackground();
    void OnHints();

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;
};
