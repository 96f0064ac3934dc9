// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlForm.h"

#include "Settings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace {

// Turns the settings table into form fields with a sheet and page, writes them with their current
// values as JSON, and checks, compares, stores and words the values that come back. The field list
// is built once, on first use, and every later step works on pointers into it. A sent text goes
// from FindField through Check, which alone parses it and tests its limits. Differs, Apply and
// ShownValue take Check's result as it is, so a value that did not pass Check must not reach them.
constexpr const char* kGeneral = "Pictova Configuration";
constexpr const char* kInternet = "Pictova Web Configuration";

// One row of the lookup from setting to page. A row with a null key takes whatever is left of its
// section, so it has to follow that section's named rows: put first, it would claim them too. The
// page text must also stand in kPageOrder, or its fields are sorted to the end.
struct SPlace {
    const char* pszSection;
    const char* pszKey; // null: every key of the section not named before
    const char* pszSheet;
    const char* pszPage;
};

// Where the desktop shows each setting; the first match decides.
constexpr SPlace kPlaces[] = {
    {"General", "Custom Image Size", kGeneral, "Size"},
    {"General", "Image Width", kGeneral, "Size"},
    {"General", "Image Height", kGeneral, "Size"},
    {"General", "Custom Image Width", kGeneral, "Size"},
    {"General", "Custom Image Height", kGeneral, "Size"},
    {"General", "Format", kGeneral, "Format"},
    {"General", "Image Quality", kGeneral, "Format"},
    {"General", "Grayscale", kGeneral, "Format"},
    {"General", nullptr, kGeneral, "Frequency"},
    {"Schedule", nullptr, kGeneral, "Schedule"},
    {"Offline Images", nullptr, kGeneral, "Schedule"},
    {"Naming", nullptr, kGeneral, "Naming"},
    {"Thumbnails", nullptr, kGeneral, "Thumbnail"},
    {"Captions", nullptr, kGeneral, "Caption"},
    {"IMAGE", "Device", kGeneral, "Camera"},
    {"IMAGE", "User", kGeneral, "Camera"},
    {"IMAGE", "Pwd", kGeneral, "Camera"},
    {"IMAGE", "Skip Frames", kGeneral, "Camera"},
    {"IMAGE", "Auto Exposure", kGeneral, "Camera"},
    {"IMAGE", "Exposure", kGeneral, "Camera"},
    {"IMAGE", "Auto White Balance", kGeneral, "Camera"},
    {"IMAGE", "White Balance Temperature", kGeneral, "Camera"},
    {"IMAGE", "Gain", kGeneral, "Camera"},
    {"IMAGE", "Sharpness", kGeneral, "Camera"},
    {"IMAGE", "Backlight Compensation", kGeneral, "Camera"},
    {"IMAGE", "Power Line Frequency", kGeneral, "Camera"},
    {"IMAGE", "Auto Focus", kGeneral, "Camera"},
    {"IMAGE", "Focus", kGeneral, "Camera"},
    {"IMAGE", nullptr, kGeneral, "Image"},
    {"External Control", nullptr, kGeneral, "External Control"},
    {"Timelapse", nullptr, kGeneral, "Timelapse"},
    {"Advanced", nullptr, kGeneral, "Advanced"},
    {"User Info", nullptr, kGeneral, "Advanced"},
    {"WEB Server", nullptr, kInternet, "HTTP"},
    {"HTML Document", nullptr, kInternet, "HTTP"},
    {"FTP", nullptr, kInternet, "FTP"},
    {"RAS", nullptr, kInternet, "Connections"},
    {"Atomic Clock", nullptr, kInternet, "Time Sync"},
    {"MQTT", nullptr, kInternet, "MQTT"},
};

using Choices = std::vector<std::pair<int, const char*>>;

// A setting is recognised by the CSettings member it points to, not by its section or key. The
// list serves twice: FormsJson sends it as the options, and Check refuses a number that is not in
// it. A new option therefore needs an entry here before it can be saved.
Choices ChoicesOf(const SettingField& f) {
    if (f.pInt == &CSettings::m_nDurationUnits)
        return {{0, "seconds"}, {1, "minutes"}, {2, "hours"}};
    if (f.pInt == &CSettings::m_nFormat)
        return {{0, "BMP"}, {1, "GIF"}, {2, "JPEG"}, {3, "PNG"}, {4, "WebP"}, {5, "AVIF"}};
    return {};
}

// The pages in the desktop's order: the general sheet's, then the web sheet's.
constexpr const char* kPageOrder[] = {
    "Frequency", "Size",  "Format",           "Schedule",  "Naming",    "Thumbnail",
    "Caption",   "Image", "External Control", "Camera",    "Timelapse", "Advanced",
    "HTTP",      "FTP",   "Connections",      "Time Sync", "MQTT",
};

size_t PageRank(const char* pszPage) {
    for (size_t i = 0; i < std::size(kPageOrder); ++i)
        if (std::strcmp(kPageOrder[i], pszPage) == 0)
            return i;
    // A page that is not listed ranks 17, behind all 17 listed ones. Two such pages would tie, and
    // their fields could then alternate and make FormsJson open the same page more than once.
    return std::size(kPageOrder);
}

// Joins the settings table with kPlaces. A setting that no row matches is left out, and so can be
// neither shown nor changed through the forms. The result keeps the address of each table entry,
// so the table must outlive it.
std::vector<SControlField> Build() {
    std::vector<SControlField> fields;
    for (const SettingField& f : SettingsFields()) {
        if ((f.flags & SettingField::ReadOnly) || f.type == SettingField::List)
            continue;
        for (const SPlace& place : kPlaces) {
            if (std::strcmp(f.section, place.pszSection) == 0 &&
                (!place.pszKey || std::strcmp(f.key, place.pszKey) == 0)) {
                fields.push_back({&f, place.pszSheet, place.pszPage, ChoicesOf(f)});
                // Stopping at the first match keeps a field from being listed twice: IMAGE/Gain
                // goes to "Camera" and does not go on to the null row for "Image".
                break;
            }
        }
    }
    // Within a page the settings keep the table's (the file's) order.
    std::stable_sort(fields.begin(), fields.end(),
                     [](const SControlField& a, const SControlField& b) {
                         return PageRank(a.pszPage) < PageRank(b.pszPage);
                     });
    return fields;
}

// Red is the lowest byte of the stored number, so the bytes are written from low to high: 0x0080FF
// (33023) becomes "#ff8000". Check does the reverse.
std::string ColourText(int cr) {
    const unsigned c = static_cast<unsigned>(cr);
    // Exactly enough for '#', six digits and the closing null; the masks below keep each part to
    // two digits.
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return text;
}

// Takes the text only if all of it is one decimal number. n may have been written even when the
// result is false, so callers must test the result first.
bool ParseInt(const std::string& strText, long long& n) {
    // The lowest long long, -9223372036854775808, has 20 characters, so nothing longer than that
    // needs parsing.
    if (strText.empty() || strText.size() > 20)
        return false;
    // strtoll sets errno on overflow but does not clear it on success; an old error would
    // otherwise make a good number fail.
    errno = 0;
    char* pEnd = nullptr;
    n = std::strtoll(strText.c_str(), &pEnd, 10);
    // Text left after the digits, as in "12px", leaves pEnd before the end. Leading blanks need
    // their own test because strtoll skips them. The cast is there because isspace is undefined
    // for negative char values.
    return errno == 0 && *pEnd == '\0' && !std::isspace(static_cast<unsigned char>(strText[0]));
}

// Gives the value in the form in which the page sends it back to Check, except that a password
// becomes null whether or not one is stored.
nlohmann::json ValueJson(const CSettings& s, const SettingField& f) {
    switch (f.type) {
    case SettingField::Int:
        // An unset optional number is shown as empty text, and Check turns empty text back into
        // kNotSet, so the marker number itself does not show up in the form.
        if ((f.flags & SettingField::Optional) && s.*f.pInt == SettingField::kNotSet)
            return "";
        return s.*f.pInt;
    case SettingField::Bool:
        return s.*f.pInt != 0;
    case SettingField::Colour:
        return ColourText(s.*f.pInt);
    case SettingField::String:
        return s.*f.pStr;
    case SettingField::Password:
        return nullptr;
    case SettingField::Day:
        return s.m_bDays[f.day] != 0;
    case SettingField::List:
        break;
    }
    return nullptr;
}

const char* TypeName(SettingField::Type eType) {
    switch (eType) {
    case SettingField::Int:
        return "int";
    case SettingField::Bool:
    case SettingField::Day:
        return "bool";
    case SettingField::Colour:
        return "colour";
    case SettingField::String:
        return "text";
    case SettingField::Password:
        return "password";
    case SettingField::List:
        break;
    }
    return "text";
}

} // namespace

std::string SControlField::Name() const {
    return std::string(pField->section) + "/" + pField->key;
}

std::string SControlField::Shown() const {
    return std::string(pField->key) + " (" + pField->section + ")";
}

const std::vector<SControlField>& CControlForm::Fields() {
    // The language runs this initialisation once even if several request threads arrive together.
    // The vector does not change afterwards, so pointers to its elements stay good until the
    // program ends.
    static const std::vector<SControlField> fields = Build();
    return fields;
}

// Compares the whole "Section/Key" text, case included, and gives null for an unknown name.
const SControlField* CControlForm::FindField(const std::string& strName) {
    for (const SControlField& field : Fields())
        if (field.Name() == strName)
            return &field;
    return nullptr;
}

// Walks the sorted list once and opens a new sheet or page when the name differs from the last one
// opened. This works only because Build leaves the fields of a page, and the pages of a sheet,
// next to each other.
std::string CControlForm::FormsJson(const CSettings& settings) {
    nlohmann::json sheets = nlohmann::json::array();
    for (const SControlField& field : Fields()) {
        if (sheets.empty() || sheets.back()["name"] != field.pszSheet)
            sheets.push_back({{"name", field.pszSheet}, {"pages", nlohmann::json::array()}});
        nlohmann::json& pages = sheets.back()["pages"];
        if (pages.empty() || pages.back()["name"] != field.pszPage)
            pages.push_back({{"name", field.pszPage}, {"fields", nlohmann::json::array()}});
        const SettingField& f = *field.pField;
        nlohmann::json item = {{"name", field.Name()},
                               {"key", f.key},
                               {"section", f.section},
                               {"type", TypeName(f.type)},
                               {"value", ValueJson(settings, f)}};
        if (f.HasRange()) {
            item["min"] = f.nLow;
            item["max"] = f.nHigh;
        }
        if (f.flags & SettingField::Optional)
            item["optional"] = true;
        if (f.type == SettingField::String)
            item["maxLength"] = kMaxText;
        // The page learns whether a password exists, since its value is sent as null.
        if (field.IsSecret())
            item["stored"] = !(settings.*f.pStr).empty();
        if (!field.choices.empty()) {
            // Replaces the "int" set above; the value stays a number, and each option carries the
            // number to send back with its name.
            item["type"] = "choice";
            for (const auto& [nValue, pszName] : field.choices)
                item["choices"].push_back({{"value", nValue}, {"name", pszName}});
        }
        pages.back()["fields"].push_back(std::move(item));
    }
    // Settings may hold bytes that are not UTF-8. With the default handler dump would throw on
    // them; here they become replacement characters.
    return sheets.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// On success value is complete and bKeep tells whether to drop it; on failure strError is set and
// value must not be used. value keeps the address of field, so field has to outlive it, as the
// elements of Fields() do.
bool CControlForm::Check(const SControlField& field, const std::string& strText,
                         SControlValue& value, bool& bKeep, std::string& strError) {
    const SettingField& f = *field.pField;
    value = {&field, 0, {}};
    bKeep = false;
    const std::string shown = field.Shown();
    switch (f.type) {
    case SettingField::Bool:
    case SettingField::Day:
        if (strText != "0" && strText != "1") {
            strError = shown + ": 0 or 1, not \"" + strText.substr(0, 20) + "\"";
            return false;
        }
        value.nValue = strText == "1";
        return true;
    case SettingField::Int: {
        // Empty text is an answer only for optional numbers; for others it falls through to
        // ParseInt, which refuses it.
        if (strText.empty() && (f.flags & SettingField::Optional)) {
            value.nValue = SettingField::kNotSet;
            return true;
        }
        long long n = 0;
        // Without a range in the table the limits of int apply. The comparison is made in long
        // long, so 3000000000 is parsed whole and then refused instead of wrapping round.
        const long long nLow = f.HasRange() ? f.nLow : INT_MIN;
        const long long nHigh = f.HasRange() ? f.nHigh : INT_MAX;
        if (!ParseInt(strText, n) || n < nLow || n > nHigh) {
            strError = shown + ": a whole number from " + std::to_string(nLow) + " to " +
                       std::to_string(nHigh) + ", not \"" + strText.substr(0, 20) + "\"";
            return false;
        }
        // Being in range is not enough for a choice: format 6 would be refused here even if the
        // range allowed it.
        if (!field.choices.empty() &&
            std::none_of(field.choices.begin(), field.choices.end(),
                         [n](const auto& choice) { return choice.first == n; })) {
            strError = shown + ": not one of the choices (" + std::to_string(n) + ")";
            return false;
        }
        value.nValue = static_cast<int>(n);
        return true;
    }
    case SettingField::Colour: {
        const bool bHex =
            strText.size() == 7 && strText[0] == '#' &&
            strText.find_first_not_of("0123456789abcdefABCDEF", 1) == std::string::npos;
        if (!bHex) {
            strError = shown + ": a colour as #rrggbb, not \"" + strText.substr(0, 20) + "\"";
            return false;
        }
        // Turns the byte order round: "#ff8000" is read as 0xFF8000, blue 00 moves to the top,
        // green 80 stays and red ff moves to the bottom, which gives 0x0080FF.
        const unsigned rgb = static_cast<unsigned>(std::strtoul(strText.c_str() + 1, nullptr, 16));
        // Stored as 0x00BBGGRR.
        value.nValue = static_cast<int>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | (rgb >> 16));
        return true;
    }
    case SettingField::String:
    case SettingField::Password:
        // The limit counts bytes, not characters, so text with accents reaches it sooner.
        if (strText.size() > kMaxText) {
            strError = shown + ": " + std::to_string(strText.size()) + " bytes; at most " +
                       std::to_string(kMaxText) + " are taken";
            return false;
        }
        // A line break would end the value in the profile file and start
        // another line there.
        for (const unsigned char c : strText)
            if (c < 0x20 || c == 0x7F) {
                strError = shown + ": holds a control character (a line break, a tab, ...)";
                return false;
            }
        // The form cannot show a stored password, so an empty box means "unchanged". As a result a
        // password cannot be cleared through the forms. An empty ordinary text is a real value and
        // does clear the setting.
        bKeep = f.type == SettingField::Password && strText.empty();
        value.strValue = strText;
        return true;
    case SettingField::List:
        break;
    }
    strError = shown + ": not a setting of the forms";
    return false;
}

// Compares with the member that Apply would write, so the two must handle the same types in the
// same way.
bool CControlForm::Differs(const CSettings& settings, const SControlValue& value) {
    const SettingField& f = *value.pField->pField;
    switch (f.type) {
    case SettingField::Int:
    case SettingField::Bool:
    case SettingField::Colour:
        return settings.*f.pInt != value.nValue;
    case SettingField::String:
    case SettingField::Password:
        return settings.*f.pStr != value.strValue;
    case SettingField::Day:
        return settings.m_bDays[f.day] != value.nValue;
    case SettingField::List:
        break;
    }
    return false;
}

// Writes without any check. A value for which Check set bKeep must be dropped before this, or the
// empty text would overwrite the stored password.
void CControlForm::Apply(CSettings& settings, const SControlValue& value) {
    const SettingField& f = *value.pField->pField;
    switch (f.type) {
    case SettingField::Int:
    case SettingField::Bool:
    case SettingField::Colour:
        settings.*f.pInt = value.nValue;
        break;
    case SettingField::String:
    case SettingField::Password:
        settings.*f.pStr = value.strValue;
        break;
    case SettingField::Day:
        settings.m_bDays[f.day] = value.nValue;
        break;
    case SettingField::List:
        break;
    }
}

std::string CControlForm::ShownValue(const SControlValue& value) {
    const SettingField& f = *value.pField->pField;
    switch (f.type) {
    case SettingField::Password:
        return "a new password";
    case SettingField::String: {
        // Cuts after 80 bytes, which can split a character of several bytes; the dots show that
        // something was left out.
        std::string text = value.strValue.substr(0, 80);
        if (value.strValue.size() > 80)
            text += "...";
        return "\"" + text + "\"";
    }
    case SettingField::Colour:
        return ColourText(value.nValue);
    case SettingField::Int:
        if ((f.flags & SettingField::Optional) && value.nValue == SettingField::kNotSet)
            return "(the camera's own)";
        return std::to_string(value.nValue);
    // Switches and days end up here and are shown as 0 or 1.
    default:
        return std::to_string(value.nValue);
    }
}
