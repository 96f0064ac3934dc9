// SPDX-License-Identifier: GPL-3.0-or-later
// The catalogue of named profiles: which one is current, and each profile's
// file name and description. It lives in "registry.ini" in the program
// directory, one section per key path, one entry per value. Every operation
// reads or writes the file directly; each write replaces it atomically.
#pragma once

#include <string>
#include <vector>

class IClock;

class CProfileCatalog {
public:
    static constexpr const char* kFileName = "registry.ini";
    static constexpr const char* kConfigKey = "SOFTWARE\\Tolvane\\Pictova\\Config";
    static constexpr const char* kProfilesKey = "SOFTWARE\\Tolvane\\Pictova\\Profiles";
    static constexpr const char* kCurrentProfile = "Current Profile";
    static constexpr const char* kProfileFileName = "Profile File Name";
    static constexpr const char* kProfileDescription = "Profile Description";
    static constexpr const char* kDefaultProfile = "(default)";
    static constexpr const char* kDefaultFileName = "Pictova.CFG";
    static constexpr const char* kLookupFileName = "PICTOVA.CFG";
    static constexpr const char* kDefaultDescription = "Default Pictova Configuration";

    // programDir: where registry.ini and the profile files live. clock: the
    // pauses of the file copier in CopyProfile; null uses SystemClock().
    explicit CProfileCatalog(std::string programDir, IClock* clock = nullptr);

    // Sets "Current Profile" to "(default)" and writes the "(default)" entry
    // when the current profile is missing or empty. A catalogue file that
    // cannot be read or holds no catalogue is kept as registry.ini.bad and
    // started afresh.
    void EnsureDefaultProfile();

    // def: "(default)" for the settings record, "" for the profile dialog.
    std::string GetCurrentProfile(const std::string& def = kDefaultProfile) const;
    int SetCurrentProfile(const std::string& name);
    // def: "PICTOVA.CFG" in look-ups, "Pictova.CFG" when renaming.
    std::string GetProfileFileName(const std::string& name,
                                   const std::string& def = kLookupFileName) const;
    int SetProfileFileName(const std::string& name, const std::string& fileName);
    std::string GetProfileDescription(const std::string& name, const std::string& def = "") const;
    int SetProfileDescription(const std::string& name, const std::string& text);
    // Appends every profile name, in the catalogue's order; returns the count.
    int ListProfiles(std::vector<std::string>& list) const;
    // Names compare without regard to letter case.
    int ProfileExists(const std::string& name) const;
    int ProfileFileExists(const std::string& name) const;
    // Copies the source profile's file to newName + ".CFG", adds the entry
    // with the source's description and makes it current. On failure (copy
    // failed, or a name that cannot be a profile or file name) returns 0 and
    // leaves the catalogue unchanged; LastError() says why.
    int CopyProfile(const std::string& source, const std::string& newName);
    // Moves the entry to the new name; the file keeps its name.
    int RenameProfile(const std::string& oldName, const std::string& newName);
    // Deletes the entry; the profile file stays on disk.
    int DeleteProfile(const std::string& name);

    // A name fits in a section header and a file name: not empty, no control
    // characters, no '[', ']', '/' or '\'.
    static bool IsValidProfileName(const std::string& name);

    std::string CatalogPath() const;
    std::string ProfilePath(const std::string& fileName) const;
    const std::string& LastError() const { return m_strLastError; }

private:
    std::string ProfileKey(const std::string& name) const;
    std::string ReadValue(const std::string& key, const std::string& value,
                          const std::string& def) const;
    int WriteValue(const std::string& key, const std::string& value, const std::string& text);

    std::string m_strProgramDir;
    IClock* m_pClock;
    mutable std::string m_strLastError;
};
