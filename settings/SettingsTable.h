// SPDX-License-Identifier: GPL-3.0-or-later
// The one description of every stored setting: where it lives in the profile
// file, its type and default, the member of CSettings that holds it, the range
// a page accepts and the line the diagnostics report gives it. Load, Save,
// SetDefaults, Dump, the pages' range checks and the report all walk this
// table, in the file's order (the report in its own order, by rank).
#pragma once

#include "Settings.h"

#include <string>
#include <vector>

struct SettingField {
    enum Type { Int, Bool, Colour, String, Password, Day, List };
    enum Flags {
        None = 0,
        ReadOnly = 1,       // read from the file, never written
        DeviceImage = 2,    // IMAGE section: not written while m_bAltDevice is set
        ProgramSubdir = 4,  // default is the program directory joined with strDefault
        EmptyIsDefault = 8, // an empty value read from the file is replaced by the default
        // Left out of the file unless set: a missing key reads as kNotSet, and
        // the key is written only while the value is not kNotSet.
        Optional = 16
    };
    static constexpr int kNotSet = CSettings::kNotSet;
    // How the report writes the value: the number, "YES"/"NO" of the value (or
    // of its negation, or of "the value is 0"), the text, or composed text.
    enum ReportForm { Number, Flag, NotFlag, ZeroFlag, Text, Composed };
    // Report ranks: 100s are the first section of the report, 200s the second.
    static constexpr int kReportSectionSize = 100;

    const char* section;
    const char* key; // for List: the section itself, every key
    Type type;
    int nDefault;
    const char* strDefault;
    int CSettings::*pInt;
    std::string CSettings::*pStr;
    int day; // Day: 0 = Monday .. 6 = Sunday
    int flags;

    // The range a page accepts when the value is edited (none when nLow > nHigh);
    // values read from the profile file are taken as they stand.
    long long nLow = 0, nHigh = -1;
    // The report's line: its label ("Duration: "), its rank and its form;
    // no label, no line.
    const char* label = nullptr;
    int reportRank = 0;
    ReportForm reportForm = Number;
    std::string (*pComposed)(const CSettings&) = nullptr; // for Composed
    // A former default that no longer works (a service gone): read from the
    // file, it stands for today's default.
    const char* pszRetired = nullptr;

    bool HasRange() const { return nLow <= nHigh; }
    SettingField& Range(long long low, long long high) {
        nLow = low;
        nHigh = high;
        return *this;
    }
    SettingField& Retires(const char* pszValue) {
        pszRetired = pszValue;
        return *this;
    }
    SettingField& Report(int rank, const char* text, ReportForm form) {
        reportRank = rank;
        label = text;
        reportForm = form;
        return *this;
    }
    SettingField& Report(int rank, const char* text, std::string (*composed)(const CSettings&)) {
        pComposed = composed;
        return Report(rank, text, Composed);
    }
};

const std::vector<SettingField>& SettingsFields();
// The entry of the int member (an entry without a range when none holds it).
const SettingField& SettingFor(int CSettings::*pMember);
