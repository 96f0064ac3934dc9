// SPDX-License-Identifier: GPL-3.0-or-later
// The settings forms of the web control page, made from the settings table:
// each editable setting with the sheet and page the desktop shows it on, the
// check of a value sent for it (its type, the table's range, a sane length)
// and its transfer into the settings. Passwords are written only: the forms
// never carry their values.
#pragma once

#include "SettingsTable.h"

#include <string>
#include <utility>
#include <vector>

class CSettings;

struct SControlField {
    const SettingField* pField = nullptr;
    const char* pszSheet = "";
    const char* pszPage = "";
    // The values a choice takes and their names; empty for other fields.
    std::vector<std::pair<int, const char*>> choices;

    // The form field's name: "Section/Key" ("Schedule/Monday" for a day).
    std::string Name() const;
    // How status lines and messages name it: "Text (Captions)".
    std::string Shown() const;
    bool IsSecret() const { return pField->type == SettingField::Password; }
};

// A checked value, ready for the settings.
struct SControlValue {
    const SControlField* pField = nullptr;
    int nValue = 0;
    std::string strValue;
};

class CControlForm {
public:
    // Texts longer than this are refused (paths, captions, URLs fit easily).
    static constexpr size_t kMaxText = 4096;

    // Every setting the page offers, in the order of the desktop's sheets.
    static const std::vector<SControlField>& Fields();
    static const SControlField* FindField(const std::string& strName);

    // The forms with the settings' current values (passwords: only whether
    // one is stored), grouped by sheet and page: a JSON array of sheets.
    static std::string FormsJson(const CSettings& settings);

    // Checks the text sent for field; false with a message naming the
    // setting. An empty password keeps the stored one (bKeep is then set).
    static bool Check(const SControlField& field, const std::string& strText, SControlValue& value,
                      bool& bKeep, std::string& strError);
    // Whether value differs from the settings, and its transfer into them.
    static bool Differs(const CSettings& settings, const SControlValue& value);
    static void Apply(CSettings& settings, const SControlValue& value);
    // The value as a status line shows it (never a password's).
    static std::string ShownValue(const SControlValue& value);
};
