// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileCatalog.h"

#include "Clock.h"
#include "FileCopier.h"
#include "ProfileFile.h"
#include "ProgramDirectory.h"

#include <cstdio>
#include <sys/stat.h>
#include <unordered_set>

namespace {

// A catalogue that is unreadable, holds NUL bytes, or has text but no
// section at all was not written by us.
bool IsDamaged(CProfileFile& file, CProfileFile::ReadResult result, const std::string& text) {
    // The result is judged before the text: an unreadable file loads as an empty document, so its
    // text alone would look like a new, empty catalogue.
    if (result == CProfileFile::Unreadable)
        return true;
    if (result == CProfileFile::Missing)
        return false;
    if (text.find('\0') != std::string::npos)
        return true;
    bool hasText = text.find_first_not_of(" \t\r\n") != std::string::npos;
    return hasText && file.GetSections().empty();
}

} // namespace

CProfileCatalog::CProfileCatalog(std::string programDir, IClock* clock)
    : m_strProgramDir(std::move(programDir)), m_pClock(clock != nullptr ? clock : &SystemClock()) {}

std::string CProfileCatalog::CatalogPath() const {
    return JoinPath(m_strProgramDir, kFileName);
}

std::string CProfileCatalog::ProfilePath(const std::string& fileName) const {
    return JoinPath(m_strProgramDir, fileName);
}

// Section names look like key paths, so a profile named Home gets the section whose path ends in
// Profiles\Home. ListProfiles() strips the same prefix again, so both must build it alike.
std::string CProfileCatalog::ProfileKey(const std::string& name) const {
    return std::string(kProfilesKey) + "\\" + name;
}

// Loads the file anew on each call, so changes made through another object are seen at once. The
// default stands in for a file or key that is not there; a key that is present but empty gives an
// empty string.
std::string CProfileCatalog::ReadValue(const std::string& key, const std::string& value,
                                       const std::string& def) const {
    CProfileFile file(CatalogPath());
    if (file.Load() != CProfileFile::Loaded)
        return def;
    return file.GetString(key, value, def);
}

int CProfileCatalog::WriteValue(const std::string& key, const std::string& value,
                                const std::string& text) {
    CProfileFile file(CatalogPath());
    // The result can be ignored: a missing file starts as an empty document, and after an
    // unreadable one Save() refuses, which ends in the error path below.
    file.Load();
    file.SetString(key, value, text);
    if (!file.Save()) {
        m_strLastError = file.LastError();
        return 0;
    }
    return 1;
}

void CProfileCatalog::EnsureDefaultProfile() {
    CProfileFile file(CatalogPath());
    CProfileFile::ReadResult result = file.Load();
    if (result == CProfileFile::Loaded || result == CProfileFile::Unreadable) {
        std::string text = file.ToText();
        if (IsDamaged(file, result, text)) {
            // Keep the damaged file for inspection rather than losing it.
            std::string aside = CatalogPath() + ".bad";
            std::rename(CatalogPath().c_str(), aside.c_str());
            // A fresh object is loaded because the path is normally free by now. If the rename
            // failed on an unreadable file, this second Load() marks it unreadable again and
            // Save() below leaves it alone.
            file = CProfileFile(CatalogPath());
            file.Load();
        }
    }
    // A current profile that is not empty means the catalogue has been set up, so it is left as it
    // is, even if that profile has no entry.
    if (!file.GetString(kConfigKey, kCurrentProfile, "").empty())
        return;
    file.SetString(kConfigKey, kCurrentProfile, kDefaultProfile);
    file.SetString(ProfileKey(kDefaultProfile), kProfileFileName, kDefaultFileName);
    file.SetString(ProfileKey(kDefaultProfile), kProfileDescription, kDefaultDescription);
    if (!file.Save())
        m_strLastError = file.LastError();
}

std::string CProfileCatalog::GetCurrentProfile(const std::string& def) const {
    return ReadValue(kConfigKey, kCurrentProfile, def);
}

int CProfileCatalog::SetCurrentProfile(const std::string& name) {
    return WriteValue(kConfigKey, kCurrentProfile, name);
}

std::string CProfileCatalog::GetProfileFileName(const std::string& name,
                                                const std::string& def) const {
    return ReadValue(ProfileKey(name), kProfileFileName, def);
}

int CProfileCatalog::SetProfileFileName(const std::string& name, const std::string& fileName) {
    return WriteValue(ProfileKey(name), kProfileFileName, fileName);
}

std::string CProfileCatalog::GetProfileDescription(const std::string& name,
                                                   const std::string& def) const {
    return ReadValue(ProfileKey(name), kProfileDescription, def);
}

int CProfileCatalog::SetProfileDescription(const std::string& name, const std::string& text) {
    return WriteValue(ProfileKey(name), kProfileDescription, text);
}

int CProfileCatalog::ListProfiles(std::vector<std::string>& list) const {
    CProfileFile file(CatalogPath());
    if (file.Load() != CProfileFile::Loaded)
        return 0;
    const std::string prefix = std::string(kProfilesKey) + "\\";
    std::vector<std::string> found;
    std::unordered_set<std::string> seen;
    for (const std::string& section : file.GetSections()) {
        if (section.size() <= prefix.size() ||
            !CProfileFile::SameName(section.substr(0, prefix.size()), prefix))
            continue;
        std::string name = section.substr(prefix.size());
        // Deeper keys are not profiles; a repeated section is one profile.
        if (name.find('\\') != std::string::npos || name.size() > 255)
            continue;
        // The folded name decides whether a profile was seen before, while the list gets the first
        // spelling met: Home followed by HOME gives one entry, Home.
        if (seen.insert(CProfileFile::FoldName(name)).second)
            found.push_back(name);
    }
    list.insert(list.end(), found.begin(), found.end());
    return static_cast<int>(found.size());
}

int CProfileCatalog::ProfileExists(const std::string& name) const {
    CProfileFile file(CatalogPath());
    if (file.Load() != CProfileFile::Loaded)
        return 0;
    return file.HasSection(ProfileKey(name)) ? 1 : 0;
}

// A profile without an entry is tested under the look-up default file name, so the answer can be 1
// for a name that ProfileExists() denies.
int CProfileCatalog::ProfileFileExists(const std::string& name) const {
    struct stat st {};
    return ::stat(ProfilePath(GetProfileFileName(name)).c_str(), &st) == 0 ? 1 : 0;
}

bool CProfileCatalog::IsValidProfileName(const std::string& name) {
    if (name.empty() || name.size() > 255)
        return false;
    for (char c : name) {
        // Bytes of UTF-8 letters are negative where char is signed; without the cast they would
        // compare below 0x20 and be refused as control characters.
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7f || c == '[' || c == ']' || c == '/' || c == '\\')
            return false;
    }
    // Section names are trimmed when the file is read, so a name with a blank at either end would
    // not be found again under the spelling it was saved with.
    return name.find_first_not_of(" \t") != std::string::npos && name.front() != ' ' &&
           name.back() != ' ';
}

int CProfileCatalog::CopyProfile(const std::string& source, const std::string& newName) {
    m_strLastError.clear();
    if (!IsValidProfileName(newName)) {
        m_strLastError = "\"" + newName + "\" cannot be used as a profile name";
        return 0;
    }
    std::string newFile = newName + ".CFG";
    std::string sourcePath = ProfilePath(GetProfileFileName(source));
    std::string targetPath = ProfilePath(newFile);
    CFileCopier copier(*m_pClock);
    // The file is copied before the catalogue is touched, so no entry is written for a copy that
    // failed. The new entry, its description and the current profile then reach the disk in one
    // write.
    if (!copier.CopyFile(targetPath, sourcePath)) {
        m_strLastError = copier.GetLastError();
        return 0;
    }
    std::string description = GetProfileDescription(source);
    CProfileFile file(CatalogPath());
    file.Load();
    file.SetString(ProfileKey(newName), kProfileFileName, newFile);
    file.SetString(ProfileKey(newName), kProfileDescription, description);
    file.SetString(kConfigKey, kCurrentProfile, newName);
    if (!file.Save()) {
        m_strLastError = file.LastError();
        return 0;
    }
    return 1;
}

int CProfileCatalog::RenameProfile(const std::string& oldName, const std::string& newName) {
    m_strLastError.clear();
    if (!IsValidProfileName(newName)) {
        m_strLastError = "\"" + newName + "\" cannot be used as a profile name";
        return 0;
    }
    CProfileFile file(CatalogPath());
    file.Load();
    std::string fileName = file.GetString(ProfileKey(oldName), kProfileFileName, kDefaultFileName);
    std::string description =
        file.GetString(ProfileKey(oldName), kProfileDescription, kDefaultDescription);
    // The old section goes first. When only the letter case changes, as from home to HOME, both
    // names match the same section, and deleting last would remove the entry just written.
    file.DeleteSection(ProfileKey(oldName));
    file.SetString(ProfileKey(newName), kProfileFileName, fileName);
    file.SetString(ProfileKey(newName), kProfileDescription, description);
    if (!file.Save()) {
        m_strLastError = file.LastError();
        return 0;
    }
    return 1;
}

int CProfileCatalog::DeleteProfile(const std::string& name) {
    CProfileFile file(CatalogPath());
    // Without a readable catalogue there is nothing to delete and the result is 0. A name that has
    // no section still gives 1, since the file is then saved with the same content.
    if (file.Load() != CProfileFile::Loaded)
        return 0;
    file.DeleteSection(ProfileKey(name));
    if (!file.Save()) {
        m_strLastError = file.LastError();
        return 0;
    }
    return 1;
}
