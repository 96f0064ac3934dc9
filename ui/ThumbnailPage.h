// SPDX-License-Identifier: GPL-3.0-or-later
// "Thumbnail": the reduced copy made after each capture.
#pragma once

#include "PropertyPage.h"

#include <string>

// Holds each thumbnail option twice, as a plain field for the page's user and as a control for
// display. The fields must be set before OnInitDialog, and they reflect edits after OnKillActive
// returns true.
class QCheckBox;
class QLineEdit;

class CThumbnailPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CThumbnailPage(QWidget* pParent = nullptr);

    int m_bGenerate = 0;
    int m_nWidth = 80;  // 32 to 320
    int m_nHeight = 60; // 32 to 320
    std::string m_strDirectory;
    std::string m_strFileName;
    int m_bExtension = 0;

    QCheckBox* m_pGenerate;
    QLineEdit* m_pWidth;
    QLineEdit* m_pHeight;
    QLineEdit* m_pDirectory;
    QLineEdit* m_pFileName;
    QCheckBox* m_pExtension;

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;
};
