// SPDX-License-Identifier: GPL-3.0-or-later
// "Frequency": the capture interval and its unit, continuous capturing,
// auto start and the sound played before each capture.
#pragma once

#include "PropertyPage.h"

#include <functional>
#include <string>

class CSpinEdit;
class QButtonGroup;
class QCheckBox;
class QLineEdit;

class CFrequencyPage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CFrequencyPage(std::function<void(const std::string&)> playSound = {},
                            QWidget* pParent = nullptr);

    std::string m_strDuration; // text of "Capture images every:"
    int m_nDurationUnits = 0;  // 0 seconds, 1 minutes, 2 hours
    int m_bContinuous = 0;
    int m_bAutoStart = 0;
    int m_bPlayAudio = 0;
    std::string m_strAudioFile;

    CSpinEdit* m_pDuration;
    QButtonGroup* m_pUnits;
    QCheckBox* m_pContinuous;
    QCheckBox* m_pAutoStart;
    QCheckBox* m_pPlayAudio;
    QLineEdit* m_pAudioFile;

    // "Test": plays the file in the field when it exists.
    void OnTest();

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;

private:
    void OnBrowse();
    std::function<void(const std::string&)> m_playSound;
};
