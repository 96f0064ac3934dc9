// SPDX-License-Identifier: GPL-3.0-or-later
// "Timelapse": a film of the stored pictures per hour, day, week or schedule
// period (the Timelapse keys). The codec list holds what the film module of
// this build can write; without the module every codec is offered and the
// one missing is reported when the cycle starts.
#pragma once

#include "PropertyPage.h"
#include "SheetServices.h"

#include <functional>
#include <string>
#include <utility>

class CSpinEdit;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;

class CTimelapsePage : public CPropertyPage {
    Q_OBJECT
public:
    explicit CTimelapsePage(std::function<SFilmCodecs()> filmCodecs, QWidget* pParent = nullptr);

    int m_bEnable = 0;
    std::string m_strPeriod = "day"; // hour, day, week or schedule
    int m_nFrameRate = 25;
    int m_nEveryNth = 1;
    std::string m_strCodec = "h264";
    int m_nQuality = 23; // 0 best .. 51 smallest
    std::string m_strName;
    int m_nKeepDays = 0;  // 0: keep all
    int m_nKeepCount = 0; // 0: keep all

    QCheckBox* m_pEnable;
    QComboBox* m_pPeriod;
    CSpinEdit* m_pFrameRate;
    QLineEdit* m_pEveryNth;
    QComboBox* m_pCodec;
    CSpinEdit* m_pQuality;
    QLineEdit* m_pName;
    QLineEdit* m_pKeepDays;
    QLineEdit* m_pKeepCount;
    QLabel* m_pCodecNote;
    QLabel* m_pScheduleNote;

    // Whether the Schedule page has the schedule on now: without it a film
    // per schedule stretch is a film a week, which the page says.
    void SetUseSchedule(std::function<bool()> useSchedule) {
        m_useSchedule = std::move(useSchedule);
    }

protected:
    void OnInitDialog() override;
    bool OnKillActive() override;
    void showEvent(QShowEvent* pEvent) override;

private:
    void FillCodecs();
    void UpdateScheduleNote();
    void UpdateEnabled();
    // A number field: checked against its range while films are on; while
    // they are off (the field greyed) a value out of range keeps the old one.
    bool TakeField(QLineEdit* pEdit, int CSettings::*pMember, int* pnValue);

    std::function<SFilmCodecs()> m_filmCodecs;
    std::function<bool()> m_useSchedule;
};
