// SPDX-License-Identifier: GPL-3.0-or-later
// "Naming": where pictures go and how they are named, the counter, its
// wrapping, the info file and how many pictures are kept.
#pragma once

#include "PropertyPage.h"

#include <string>

class CSpinEdit;
class QCheckBox;
class QLineEdit;

class CNamingPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CNamingPage(QWidget* pParent = nullptr);

    std::string m_strDirectory;
    std::string m_strFileName;
    int m_nCounter = 0; // "Start at:", 0 to 999999
    int m_bWriteInfoFile = 0;
    std::string m_strInfoFileName;
    int m_bWrapImages = 0;
    int m_nWrapCount = 0;
    int m_bIncludeExtension = 0;
    int m_nKeepDays = 0;  // 0: keep all
    int m_nKeepCount = 0; // 0: keep all

    QLineEdit* m_pDirectory;
    QLineEdit* m_pFileName;
    QLineEdit* m_pCounter;
    QCheckBox* m_pWriteInfoFile;
    QLineEdit* m_pInfoFileName;
    QCheckBox* m_pWrapImages;
    CSpinEdit* m_pWrapCount;
    QCheckBox* m_pIncludeExtension;
    QLineEdit* m_pKeepDays;
    QLineEdit* m_pKeepCount;

    // The path chosen with "...": its directory and its file name.
    void SetChosenPath(const std::string& strPath);

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;

private:
    void OnBrowse();
};
