// The one description of every stored setting: where it lives in the profile
// file, its type and default, and the member of CSettings that holds it. Load,
// Save, SetDefaults and Dump all walk this table, in the file's order.
#pragma once

#include "Settings.h"

#include <string>
#include <vector>

struct SettingField {
    enum Type { Int, Bool, Colour, String, Password, Day, List };
    enum Flags {
        None = 0,
        ReadOnly = 1,      // read from the file, never written
        DeviceImage = 2,   // IMAGE section: not written while m_bAltDevice is set
        ProgramSubdir = 4, // default is the program directory joined with strDefault
        EmptyIsDefault = 8 // an empty value read from the file is replaced by the default
    };

    const char* section;
    const char* key; // for List: the section itself, every key
    Type type;
    int nDefault;
    const char* strDefault;
    int CSettings::*pInt;
    std::string CSettings::*pStr;
    int day; // Day: 0 = Monday .. 6 = Sunday
    int flags;
};

const std::vector<SettingField>& SettingsFields();
