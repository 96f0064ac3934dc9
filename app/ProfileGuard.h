// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the edits a person makes to the profile file while the program runs.
// The program itself changes only a few fields as it goes (the counter, a
// moved schedule); when the file changed on disk since it was read, a save
// writes those over the file's values and leaves the rest as the person left
// them, and a reload takes the file's values but keeps those.
#pragma once

#include "Settings.h"

#include <optional>
#include <string>

class CProfileGuard {
public:
    // The settings were just read from their file (or written to it).
    void Read(const CSettings& settings);
    // Whether the file holds something else than it held at Read.
    bool FileChanged(const CSettings& settings) const;
    // Takes the file's values into settings, except the fields the program
    // changed since Read. Returns 0 (settings unchanged) when the file cannot
    // be read.
    int Adopt(CSettings& settings);
    // Adopt when the file changed, then save; 1 when saved.
    int Save(CSettings& settings);

private:
    std::optional<CSettings> m_read; // the fields as the file held them
    std::string m_strText;           // the file's bytes then
    bool m_bHadFile = false;
};
