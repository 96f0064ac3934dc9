// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileGuard.h"

#include "SettingsTable.h"

#include <fstream>
#include <sstream>

namespace {

// Binary mode keeps the bytes exact for the later comparison. An empty file counts as read, with
// empty text; a file that cannot be opened leaves strText as it was.
bool ReadText(const std::string& strPath, std::string& strText) {
    std::ifstream file(strPath, std::ios::binary);
    if (!file)
        return false;
    std::ostringstream text;
    text << file.rdbuf();
    strText = text.str();
    return true;
}

// Fields where mine differs from asRead are the program's own changes:
// copied from mine into target.
void KeepOwnChanges(const CSettings& mine, const CSettings& asRead, CSettings& target) {
    // The table supplies a member pointer for each field, so a field missing from it is never
    // carried over. Fields equal in mine and asRead keep what target holds.
    for (const SettingField& f : SettingsFields()) {
        switch (f.type) {
        case SettingField::Int:
        case SettingField::Bool:
        case SettingField::Colour:
            if (mine.*f.pInt != asRead.*f.pInt)
                target.*f.pInt = mine.*f.pInt;
            break;
        case SettingField::String:
        case SettingField::Password:
            if (mine.*f.pStr != asRead.*f.pStr)
                target.*f.pStr = mine.*f.pStr;
            break;
        case SettingField::Day:
            if (mine.m_bDays[f.day] != asRead.m_bDays[f.day])
                target.m_bDays[f.day] = mine.m_bDays[f.day];
            break;
        case SettingField::List:
            if (mine.m_arrPeriods != asRead.m_arrPeriods)
                target.m_arrPeriods = mine.m_arrPeriods;
            break;
        }
    }
}

} // namespace

void CProfileGuard::Read(const CSettings& settings) {
    m_read = settings;
    m_bHadFile = ReadText(settings.GetProfilePath(), m_strText);
    if (!m_bHadFile)
        m_strText.clear();
}

bool CProfileGuard::FileChanged(const CSettings& settings) const {
    std::string strText;
    const bool bHasFile = ReadText(settings.GetProfilePath(), strText);
    // The flag is compared as well as the text, so a missing file differs from an empty one.
    return bHasFile != m_bHadFile || strText != m_strText;
}

int CProfileGuard::Adopt(CSettings& settings) {
    const CSettings mine = settings;
    if (!settings.Load()) {
        settings = mine;
        return 0;
    }
    // The baseline must be the file's values before the merge. If the counter was read as 5, now
    // stands at 8 and the file says 6, settings end with 8 and the baseline with 6, so 8 still
    // counts as the program's own change next time.
    const CSettings onDisk = settings;
    if (m_read)
        KeepOwnChanges(mine, *m_read, settings);
    Read(onDisk);
    return 1;
}

int CProfileGuard::Save(CSettings& settings) {
    if (FileChanged(settings))
        Adopt(settings);
    if (!settings.Save())
        return 0;
    // The file now matches the settings, so later changes are measured from here.
    Read(settings);
    return 1;
}
