// SPDX-License-Identifier: GPL-3.0-or-later
#include "Settings.h"

#include "Clock.h"
#include "PasswordProtector.h"
#include "ProfileCatalog.h"
#include "ProfileFile.h"
#include "ProgramDirectory.h"
#include "SettingsTable.h"
#include "WeeklySchedule.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <sys/stat.h>

namespace {

// Keeps the configuration record in memory and moves it to and from the current profile file. The
// constructor picks the profile and fills in defaults; Load then replaces them with what the file
// holds, and Save merges the record back into that file. These steps and Dump walk the rows of
// SettingsFields() and reach the members through the pointers in the rows. Passwords are sealed on
// disk and plain in memory; one that cannot be opened is remembered in m_unopened, so that Save
// can put it back.
constexpr const char* kPasswordMask = "********";

// ProgramSubdir defaults are relative names: Images becomes the Images directory under programDir.
// Other defaults are used as they stand.
std::string DefaultString(const SettingField& f, const std::string& programDir) {
    if (f.flags & SettingField::ProgramSubdir)
        return JoinPath(programDir, f.strDefault);
    return f.strDefault;
}

bool PathExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

} // namespace

CSettings::CSettings(const std::string& programDir, const std::string& keyDir, IClock* clock)
    : m_nPreviousCounter(0), m_bAltDevice(0),
      m_strKeyDir(keyDir.empty() ? DefaultKeyDirectory() : keyDir),
      m_pClock(clock != nullptr ? clock : &SystemClock()) {
    // The program directory must be settled first: the catalogue, the profile path and the
    // ProgramSubdir defaults are all built from it.
    m_strProgramDir = programDir.empty() ? ResolveProgramDirectory("") : programDir;
    if (m_strProgramDir.back() != '/')
        m_strProgramDir += '/';

    CProfileCatalog catalog(m_strProgramDir);
    // Runs before the lookups below, so that there is a profile for them to find.
    catalog.EnsureDefaultProfile();
    m_strProfileName = catalog.GetCurrentProfile(CProfileCatalog::kDefaultProfile);
    m_strProfileFileName = catalog.GetProfileFileName(m_strProfileName);
    m_strProfileDescription = catalog.GetProfileDescription(m_strProfileName);
    ResolveProfilePath(m_strProfileFileName);
    SetDefaults();
}

void CSettings::ResolveProfilePath(const std::string& fileName) {
    std::string path = JoinPath(m_strProgramDir, fileName);
    if (!PathExists(path)) {
        CProfileCatalog catalog(m_strProgramDir);
        // The fallback path is not tested in its turn; it is taken even when no file is there yet.
        path =
            JoinPath(m_strProgramDir, catalog.GetProfileFileName(CProfileCatalog::kDefaultProfile));
    }
    m_strProfilePath = path;
}

void CSettings::SetDefaults() {
    for (const SettingField& f : SettingsFields()) {
        switch (f.type) {
        case SettingField::Int:
        case SettingField::Bool:
        case SettingField::Colour:
            this->*f.pInt = f.nDefault;
            break;
        case SettingField::String:
        case SettingField::Password:
            this->*f.pStr = DefaultString(f, m_strProgramDir);
            break;
        case SettingField::Day:
            m_bDays[f.day] = f.nDefault;
            break;
        case SettingField::List:
            m_arrPeriods.clear();
            break;
        }
    }
    // With nothing remembered, an empty password now means no password, and Save writes it as
    // such.
    m_unopened.clear();
}

int CSettings::IsUnopened(const std::string& section, const std::string& plain) const {
    // A new password ends the state by being non-empty; the entry itself stays in the map until
    // SetDefaults.
    return m_unopened.count(section) && plain.empty() ? 1 : 0;
}

// Returns a reference, so the case without an entry needs a string that outlives the call. A
// reference into the map is good only until SetDefaults or Load clears it.
const std::string& CSettings::UnopenedError(const std::string& section) const {
    static const std::string kNone;
    const auto it = m_unopened.find(section);
    return it == m_unopened.end() ? kNone : it->second.error;
}

int CSettings::Load() {
    // Defaults go in first, so an early return leaves a complete record and an absent Pwd key
    // keeps its default.
    SetDefaults();
    m_strLastError.clear();
    CProfileFile file(m_strProfilePath);
    CProfileFile::ReadResult result = file.Load();
    if (result == CProfileFile::Unreadable) {
        m_strLastError = file.LastError();
        return 0;
    }
    CPasswordProtector protector(m_strKeyDir);
    for (const SettingField& f : SettingsFields()) {
        switch (f.type) {
        case SettingField::Int:
        case SettingField::Bool:
        case SettingField::Colour:
            this->*f.pInt = file.GetInt(f.section, f.key, f.nDefault);
            break;
        case SettingField::String: {
            std::string def = DefaultString(f, m_strProgramDir);
            std::string value = file.GetString(f.section, f.key, def);
            // An empty Codec becomes h264 again, and a retired time page gives way to today's
            // default. The file itself changes only at the next Save.
            if ((value.empty() && (f.flags & SettingField::EmptyIsDefault)) ||
                (f.pszRetired && value == f.pszRetired))
                value = def;
            this->*f.pStr = value;
            break;
        }
        case SettingField::Password: {
            if (!file.HasKey(f.section, f.key))
                break;
            std::string stored = file.GetString(f.section, f.key, "", std::string::npos);
            std::string plain;
            if (protector.Unprotect(stored, plain)) {
                this->*f.pStr = plain;
            } else {
                // The field is emptied because the default FTP password would otherwise pass for a
                // real one and be sealed over the stored text on Save.
                this->*f.pStr = "";
                // Keyed by section, which works because no section in the table has two passwords.
                m_unopened[f.section] = {stored, protector.LastError()};
                // Load still returns 1 in this case, so the caller learns of it from GetLastError;
                // a later failure overwrites an earlier one.
                m_strLastError = protector.LastError();
            }
            break;
        }
        case SettingField::Day:
            m_bDays[f.day] = file.GetInt(f.section, f.key, f.nDefault);
            break;
        case SettingField::List:
            m_arrPeriods = file.GetList(f.section);
            break;
        }
    }
    return 1;
}

int CSettings::Save() {
    m_strLastError.clear();
    CProfileFile file(m_strProfilePath);
    // The current file is read before writing, because rows skipped below must keep their stored
    // values and the password step compares against them.
    if (file.Load() == CProfileFile::Unreadable) {
        m_strLastError = file.LastError();
        return 0;
    }
    CPasswordProtector protector(m_strKeyDir);
    std::string passwordError;
    for (const SettingField& f : SettingsFields()) {
        if (f.flags & SettingField::ReadOnly)
            continue;
        if ((f.flags & SettingField::DeviceImage) && m_bAltDevice)
            continue;
        switch (f.type) {
        case SettingField::Int:
        case SettingField::Bool:
        case SettingField::Colour:
            // kNotSet is only a marker in memory; writing it would turn an absent key into a real
            // camera value.
            if (!(f.flags & SettingField::Optional) || this->*f.pInt != kNotSet)
                file.SetInt(f.section, f.key, this->*f.pInt);
            break;
        case SettingField::String:
            file.SetString(f.section, f.key, this->*f.pStr);
            break;
        case SettingField::Password: {
            const std::string& plain = this->*f.pStr;
            const auto unopened = m_unopened.find(f.section);
            // Empty here stands for a password that could not be opened, so its sealed text goes
            // back untouched.
            if (plain.empty() && unopened != m_unopened.end()) {
                file.SetString(f.section, f.key, unopened->second.stored);
                break;
            }
            // No password is no secret: nothing to seal, and no key made for it.
            if (plain.empty()) {
                file.SetString(f.section, f.key, "");
                break;
            }
            // Keep the stored form when it still holds this password, so an
            // unchanged profile is not rewritten with a new nonce each time.
            std::string current = file.GetString(f.section, f.key, "", std::string::npos);
            std::string opened;
            // IsProtected is asked first, so a stored value that is not in sealed form gets sealed
            // below even when it equals the one in memory.
            if (CPasswordProtector::IsProtected(current) && protector.Unprotect(current, opened) &&
                opened == plain)
                break;
            std::string stored;
            // On failure the key is left as loaded and the message is held back until after the
            // write, so the other settings still reach the file.
            if (protector.Protect(plain, stored))
                file.SetString(f.section, f.key, stored);
            else // never written in the clear
                passwordError = std::string("The ") +
                                (f.pStr == &CSettings::m_strFtpPassword    ? "FTP"
                                 : f.pStr == &CSettings::m_strMqttPassword ? "MQTT"
                                                                           : "camera") +
                                " password was not saved: " + protector.LastError();
            break;
        }
        case SettingField::Day:
            file.SetInt(f.section, f.key, m_bDays[f.day]);
            break;
        case SettingField::List:
            // Keys run from 1, so going from three periods to two would leave key 3 behind without
            // this.
            file.DeleteSection(f.section);
            for (std::size_t i = 0; i < m_arrPeriods.size(); ++i)
                file.SetString(f.section, std::to_string(i + 1), m_arrPeriods[i]);
            break;
        }
    }
    if (!file.Save()) {
        m_strLastError = file.LastError();
        return 0;
    }
    if (!passwordError.empty()) {
        m_strLastError = passwordError;
        return 0;
    }
    return 1;
}

int CSettings::GetSnapInterval() const {
    int64_t factor = m_nDurationUnits == 1 ? 60 : m_nDurationUnits == 2 ? 3600 : 1;
    // Multiplied in 64 bits: 5 minutes give 300, while 600000 hours give 2160000000, which is
    // beyond int and is cut to INT_MAX. Units other than 1 and 2 count as seconds, as in
    // GetUnitsName.
    int64_t seconds = static_cast<int64_t>(m_nDuration) * factor;
    if (seconds > INT_MAX)
        return INT_MAX;
    if (seconds < INT_MIN)
        return INT_MIN;
    return static_cast<int>(seconds);
}

int CSettings::GetImageWidth() const {
    return m_bCustomImageSize ? m_nCustomImageWidth : m_nImageWidth;
}

int CSettings::GetImageHeight() const {
    return m_bCustomImageSize ? m_nCustomImageHeight : m_nImageHeight;
}

std::string CSettings::GetFormatName() const {
    switch (m_nFormat) {
    case 0:
        return "BMP";
    case 1:
        return "GIF";
    case 2:
        return "JPG";
    case 3:
        return "PNG";
    case 4:
        return "WEBP";
    case 5:
        return "AVIF";
    default:
        return "unknown";
    }
}

// Format 0 and unlisted values both end in bmp, whereas GetFormatName calls the unlisted ones
// unknown.
std::string CSettings::GetFormatExtension() const {
    switch (m_nFormat) {
    case 1:
        return "gif";
    case 2:
        return "jpg";
    case 3:
        return "png";
    case 4:
        return "webp";
    case 5:
        return "avif";
    default:
        return "bmp";
    }
}

std::string CSettings::GetUnitsName() const {
    switch (m_nDurationUnits) {
    case 1:
        return "MINUTES";
    case 2:
        return "HOURS";
    default:
        return "SECONDS";
    }
}

std::string CSettings::GetDaysText() const {
    char buf[128];
    std::snprintf(buf, sizeof buf, "Mon %d Tue %d Wed %d Thr %d Fri %d Sat %d Sun %d",
                  m_bDays[0] ? 1 : 0, m_bDays[1] ? 1 : 0, m_bDays[2] ? 1 : 0, m_bDays[3] ? 1 : 0,
                  m_bDays[4] ? 1 : 0, m_bDays[5] ? 1 : 0, m_bDays[6] ? 1 : 0);
    return buf;
}

std::string CSettings::GetPeriodsText() const {
    std::string text;
    for (const std::string& period : m_arrPeriods) {
        const CWeeklySchedule::SPeriodText p = CWeeklySchedule::ReadPeriod(period);
        char buf[64];
        // Numbers are not padded: five past eight prints as 8:5. Four ints of full width still fit
        // in 64 bytes.
        std::snprintf(buf, sizeof buf, "%d:%d - %d:%d\r\n", p.nStartHour, p.nStartMinute,
                      p.nEndHour, p.nEndMinute);
        text += buf;
    }
    return text;
}

std::string CSettings::GetPeriod(int index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= m_arrPeriods.size())
        return {};
    return m_arrPeriods[static_cast<std::size_t>(index)];
}

std::string CSettings::GetProgramPath(const std::string& name) const {
    return JoinPath(m_strProgramDir, name);
}

int CSettings::IsWithinSchedule() const {
    // Built afresh on each call, so edits to days or periods count at once. Use Schedule is not
    // looked at here; that is up to the caller.
    return CWeeklySchedule(m_bDays, m_arrPeriods).IsOpenAt(m_pClock->LocalTime()) ? 1 : 0;
}

int CSettings::IncrementCounter(int step) {
    m_nPreviousCounter = m_nCounter;
    // The counter wraps at the 32-bit limit; unsigned arithmetic keeps that defined.
    uint32_t counter = static_cast<uint32_t>(m_nCounter) + static_cast<uint32_t>(step);
    uint32_t wrap = static_cast<uint32_t>(m_nWrapCount);
    // Wrap Count is the highest value kept: with 9, a counter of 9 and a step of 1 give 10, which
    // becomes 10 - 9 - 1 = 0.
    if (m_bWrapImages && counter > wrap)
        counter = counter - wrap - 1u;
    m_nCounter = static_cast<int>(counter);
    return m_bWrapImages;
}

std::vector<std::pair<std::string, std::string>> CSettings::Dump() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (const SettingField& f : SettingsFields()) {
        std::string label = std::string(f.section) + "/" + f.key;
        std::string value;
        switch (f.type) {
        case SettingField::Int:
        case SettingField::Bool:
        case SettingField::Colour:
            if (!(f.flags & SettingField::Optional) || this->*f.pInt != kNotSet)
                value = std::to_string(this->*f.pInt);
            break;
        case SettingField::String:
            value = this->*f.pStr;
            break;
        case SettingField::Password:
            // The mask has a fixed length, so it shows that a password is set but not how long it
            // is.
            value = (this->*f.pStr).empty() ? "" : kPasswordMask;
            break;
        case SettingField::Day:
            value = std::to_string(m_bDays[f.day]);
            break;
        case SettingField::List:
            label = f.section;
            for (std::size_t i = 0; i < m_arrPeriods.size(); ++i)
                value += (i ? ", " : "") + m_arrPeriods[i];
            break;
        }
        out.emplace_back(std::move(label), std::move(value));
    }
    return out;
}
