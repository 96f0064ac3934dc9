// SPDX-License-Identifier: GPL-3.0-or-later
#include "TimelapsePage.h"

#include "HelpTextDialog.h"
#include "MessageBox.h"
#include "NumberText.h"
#include "SettingsTable.h"
#include "SpinEdit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <utility>

namespace {

// Edits the timelapse settings through public members: OnInitDialog copies them into the controls,
// and OnKillActive copies the controls back once every check has passed. The enable box governs
// the rest, since UpdateEnabled greys the other controls by it and OnKillActive judges their
// contents strictly only while it is ticked. The combo boxes keep the stored value as item data
// behind a readable caption, so captions can change without touching the settings. Two callbacks
// supply what the page cannot know itself: the codecs that can be written, and whether the
// schedule is on.
const char* CodecCaption(const std::string& strCodec) {
    if (strCodec == "h264")
        return "H.264 (libx264)";
    if (strCodec == "openh264")
        return "H.264 (OpenH264)";
    if (strCodec == "av1")
        return "AV1";
    // Null makes FillCodecs show the codec under its own name, so a codec without a caption here
    // is still listed.
    return nullptr;
}

// Selects the item whose data is strValue; a value the list lacks (a hand
// edit, a codec of another build) is added as it stands, so OK keeps it.
void SelectValue(QComboBox* pCombo, const std::string& strValue, const QString& strSuffix = {}) {
    const QString value = QString::fromStdString(strValue);
    // The search goes by the item's data, not its caption, so "day" finds "Every day".
    int nIndex = pCombo->findData(value);
    if (nIndex < 0) {
        // The suffix goes into the caption only. The data stays the bare value, and that is what
        // OnKillActive reads back into the settings.
        pCombo->addItem(value + strSuffix, value);
        nIndex = pCombo->count() - 1;
    }
    pCombo->setCurrentIndex(nIndex);
}

// Takes the spin range from the settings table entry of the member. TakeField reads the same entry
// while films are off, so the buttons and that check share their limits.
CSpinEdit* SpinFor(int CSettings::*pMember, QWidget* pParent) {
    const SettingField& field = SettingFor(pMember);
    return new CSpinEdit(static_cast<int>(field.nLow), static_cast<int>(field.nHigh), pParent);
}

} // namespace

// Only builds the controls and stores the codec callback. The callback is first called from
// FillCodecs, and the values are filled in by OnInitDialog, so the members can still be set after
// construction.
CTimelapsePage::CTimelapsePage(std::function<SFilmCodecs()> filmCodecs, QWidget* pParent)
    : CPropertyPage("Timelapse", pParent),
      m_pEnable(new QCheckBox("Make a &timelapse film of the stored pictures", this)),
      m_pPeriod(new QComboBox(this)),
      m_pFrameRate(SpinFor(&CSettings::m_nTimelapseFrameRate, this)),
      m_pEveryNth(new QLineEdit(this)), m_pCodec(new QComboBox(this)),
      m_pQuality(SpinFor(&CSettings::m_nTimelapseQuality, this)), m_pName(new QLineEdit(this)),
      m_pKeepDays(new QLineEdit(this)), m_pKeepCount(new QLineEdit(this)),
      m_pCodecNote(new QLabel(this)),
      m_pScheduleNote(new QLabel("The schedule is off (Use Schedule, Schedule page): until it is "
                                 "on, each film is a week.",
                                 this)),
      m_filmCodecs(std::move(filmCodecs)) {
    // The Period values, as the profile holds them, behind their captions.
    m_pPeriod->addItem("Every hour", QString("hour"));
    m_pPeriod->addItem("Every day", QString("day"));
    m_pPeriod->addItem("Every week (from Monday)", QString("week"));
    m_pPeriod->addItem("Each stretch of the schedule (Schedule page)", QString("schedule"));

    auto* pGrid = new QGridLayout(this);
    pGrid->addWidget(m_pEnable, 0, 0, 1, 3);
    pGrid->addWidget(new QLabel("One film:", this), 1, 0);
    pGrid->addWidget(m_pPeriod, 1, 1, 1, 2);
    m_pScheduleNote->setWordWrap(true);
    // Hidden at first; UpdateScheduleNote alone decides later whether it shows.
    m_pScheduleNote->hide();
    pGrid->addWidget(new QLabel("Frames per second:", this), 2, 0);
    pGrid->addWidget(m_pFrameRate, 2, 1);
    pGrid->addWidget(new QLabel("One picture in:", this), 3, 0);
    pGrid->addWidget(m_pEveryNth, 3, 1);
    m_pEveryNth->setToolTip("1 puts every stored picture into the film, 10 one in ten");
    pGrid->addWidget(new QLabel("Codec:", this), 4, 0);
    pGrid->addWidget(m_pCodec, 4, 1, 1, 2);
    pGrid->addWidget(new QLabel("Quality:", this), 5, 0);
    pGrid->addWidget(m_pQuality, 5, 1);
    pGrid->addWidget(new QLabel("0 best, 51 smallest", this), 5, 2);
    pGrid->addWidget(new QLabel("Film name:", this), 6, 0);
    pGrid->addWidget(m_pName, 6, 1, 1, 2);
    auto* pHelp = new QPushButton("Help!", this);
    pGrid->addWidget(pHelp, 6, 3);
    pGrid->addWidget(new QLabel("Remove films older than (days):", this), 7, 0);
    pGrid->addWidget(m_pKeepDays, 7, 1);
    pGrid->addWidget(new QLabel("Keep only the newest (films):", this), 8, 0);
    pGrid->addWidget(m_pKeepCount, 8, 1);
    const char* kKeepTip = "0 keeps all. Only films the name pattern can produce are removed.";
    m_pKeepDays->setToolTip(kKeepTip);
    m_pKeepCount->setToolTip(kKeepTip);
    m_pCodecNote->setWordWrap(true);
    pGrid->addWidget(m_pCodecNote, 9, 0, 1, 4);
    pGrid->addWidget(m_pScheduleNote, 10, 0, 1, 4);
    auto* pNote = new QLabel("Films go into the pictures' directory (Naming page), captions "
                             "and all. A closed film is published on the web page as "
                             "timelapse.mp4 and uploaded like a picture.",
                             this);
    pNote->setWordWrap(true);
    pGrid->addWidget(pNote, 11, 0, 1, 4);
    pGrid->setRowStretch(12, 1);
    connect(m_pEnable, &QCheckBox::toggled, this, [this] { UpdateEnabled(); });
    // Also fires when SelectValue changes the index from code, so the note follows both the user
    // and the loaded setting.
    connect(m_pPeriod, &QComboBox::currentIndexChanged, this, [this] { UpdateScheduleNote(); });
    connect(pHelp, &QPushButton::clicked, this, [this] {
        CHelpTextDialog("Film Names", "Codes", CHelpTextDialog::TimelapseNameLines(), this).exec();
    });
}

// Adds items without clearing the combo box, so it is meant to run once per page: a second call
// would list the codecs twice.
void CTimelapsePage::FillCodecs() {
    // With no callback set, the default SFilmCodecs has bModule false, so the page behaves as it
    // does without the film module and offers every name.
    const SFilmCodecs codecs = m_filmCodecs ? m_filmCodecs() : SFilmCodecs{};
    const std::vector<std::string>& offered = codecs.bModule ? codecs.usable : FilmCodecNames();
    for (const std::string& codec : offered) {
        const char* pszCaption = CodecCaption(codec);
        m_pCodec->addItem(pszCaption ? pszCaption : QString::fromStdString(codec),
                          QString::fromStdString(codec));
    }
    // Must come after the loop, or the stored codec would be added here and then again from the
    // list. If only "openh264" is usable and m_strCodec is "h264", an item "h264 (not in this
    // build)" is appended and selected, and its data is still "h264". Without the module nothing
    // is known to be lacking, so no suffix is given.
    SelectValue(m_pCodec, m_strCodec, codecs.bModule ? " (not in this build)" : "");
    if (!codecs.bModule)
        m_pCodecNote->setText(QString::fromStdString(
            "The film module cannot be loaded (" + codecs.strWhy +
            "), so the codecs this build has are not known; one it lacks is reported when "
            "the cycle starts."));
    else if (codecs.usable.empty())
        m_pCodecNote->setText("This build's film module has none of the codecs: no film can be "
                              "made until one is installed.");
    // With the module loaded and at least one codec usable, neither branch set a text, and the
    // empty label is hidden.
    m_pCodecNote->setVisible(!m_pCodecNote->text().isEmpty());
}

void CTimelapsePage::OnInitDialog() {
    m_pEnable->setChecked(m_bEnable);
    SelectValue(m_pPeriod, m_strPeriod);
    m_pFrameRate->setText(QString::number(m_nFrameRate));
    m_pEveryNth->setText(QString::number(m_nEveryNth));
    FillCodecs();
    m_pQuality->setText(QString::number(m_nQuality));
    m_pName->setText(QString::fromStdString(m_strName));
    m_pKeepDays->setText(QString::number(m_nKeepDays));
    m_pKeepCount->setText(QString::number(m_nKeepCount));
    // Called outright because toggled fires only on a change: a new box is unticked, so loading
    // m_bEnable 0 emits nothing and the fields would stay enabled.
    UpdateEnabled();
}

void CTimelapsePage::showEvent(QShowEvent* pEvent) {
    CPropertyPage::showEvent(pEvent);
    UpdateScheduleNote(); // the Schedule page may have changed meanwhile
}

void CTimelapsePage::UpdateScheduleNote() {
    // The note needs all of these: films on, the "schedule" period chosen, a callback set, and
    // that callback answering false. The callback comes last, after the test that it is set,
    // because calling an empty std::function throws.
    const bool bWeeks = m_pEnable->isChecked() && m_pPeriod->currentData() == "schedule" &&
                        m_useSchedule && !m_useSchedule();
    m_pScheduleNote->setVisible(bWeeks);
}

void CTimelapsePage::UpdateEnabled() {
    const bool bOn = m_pEnable->isChecked();
    // Direct children are enough, since Qt disables whatever lies inside a disabled widget, such
    // as the edit field of a CSpinEdit. The enable box itself is left out, or unticking it would
    // grey the one control that can turn films on again.
    for (QWidget* pChild : findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        if (pChild != m_pEnable)
            pChild->setEnabled(bOn);
    UpdateScheduleNote();
}

bool CTimelapsePage::TakeField(QLineEdit* pEdit, int CSettings::*pMember, int* pnValue) {
    // While films are on, TakeNumber's verdict is passed on, and a false from it stops
    // OnKillActive.
    if (m_pEnable->isChecked())
        return TakeNumber(pEdit, pMember, pnValue);
    const SettingField& field = SettingFor(pMember);
    long long nValue = 0;
    // Text that is no integer, or one outside the range, leaves *pnValue alone. The caller must
    // therefore pass in the old value: with 25 there and "abc" in the field, 25 remains.
    if (ParseInteger(pEdit->text().toStdString(), &nValue) && nValue >= field.nLow &&
        nValue <= field.nHigh)
        *pnValue = static_cast<int>(nValue);
    // True even when the text was dropped, so a greyed field the user cannot correct never holds
    // the page.
    return true;
}

bool CTimelapsePage::OnKillActive() {
    // The copies start from the present members because TakeField may leave them untouched.
    // Working on copies also means that a refusal at a later field changes no member.
    int nFrameRate = m_nFrameRate, nEveryNth = m_nEveryNth, nQuality = m_nQuality;
    int nKeepDays = m_nKeepDays, nKeepCount = m_nKeepCount;
    // The chain stops at the first field that fails, so the fields after it are not looked at
    // until that one is put right.
    if (!TakeField(m_pFrameRate->Edit(), &CSettings::m_nTimelapseFrameRate, &nFrameRate) ||
        !TakeField(m_pEveryNth, &CSettings::m_nTimelapseEveryNth, &nEveryNth) ||
        !TakeField(m_pQuality->Edit(), &CSettings::m_nTimelapseQuality, &nQuality) ||
        !TakeField(m_pKeepDays, &CSettings::m_nTimelapseKeepDays, &nKeepDays) ||
        !TakeField(m_pKeepCount, &CSettings::m_nTimelapseKeepCount, &nKeepCount))
        return false;
    const bool bNoName = m_pName->text().trimmed().isEmpty();
    if (bNoName && m_pEnable->isChecked()) {
        ShowStopMessage(this, "Please enter the films' name.");
        m_pName->setFocus();
        return false;
    }
    // Nothing below can refuse, so the members change together or not at all.
    m_bEnable = m_pEnable->isChecked() ? 1 : 0;
    m_strPeriod = m_pPeriod->currentData().toString().toStdString();
    m_nFrameRate = nFrameRate;
    m_nEveryNth = nEveryNth;
    m_strCodec = m_pCodec->currentData().toString().toStdString();
    m_nQuality = nQuality;
    // A blank name gets this far only with films off, and then the earlier name is kept. Trimming
    // serves the blank test alone: the name is stored with any spaces around it.
    if (!bNoName)
        m_strName = m_pName->text().toStdString();
    m_nKeepDays = nKeepDays;
    m_nKeepCount = nKeepCount;
    return true;
}
