// SPDX-License-Identifier: GPL-3.0-or-later
// The names a name pattern can produce, as a matcher derived from the
// pattern's codes: each date, time, counter or size code stands for the
// digits it expands to, every other character for itself. Used to tell the
// pictures a pattern made from anything else kept in the same directory.
#pragma once

#include "NamePattern.h"

#include <regex>
#include <string>

// The nth file of one name, when the name is taken (n >= 2): "-n" before the
// extension of its last component, "day.mp4" -> "day-2.mp4"; n 1 is the name.
std::string NumberedName(const std::string& strName, int n);

class CNameMatcher {
public:
    // The pattern as the output or thumbnail name uses it; bIncludeExtension
    // and strFormatExtension as for BuildOutputName. bNumbered: the names
    // NumberedName makes of the pattern's names match too.
    CNameMatcher(const std::string& strPattern, EPatternTable table, int bIncludeExtension,
                 const std::string& strFormatExtension, bool bNumbered = false);

    // strRelative: the path below the directory the pattern is joined to,
    // '/'-separated, as the expansion writes it.
    bool Matches(const std::string& strRelative) const;
    // Path components a produced name has (1: a plain file name).
    int Depth() const { return m_nDepth; }
    // False when the pattern can produce no name below its directory (it
    // expands to nothing, or to a code whose text is not bounded).
    bool IsUsable() const { return m_bUsable; }
    // True when every expansion gives the same name: no date, time or
    // counter code, so each capture overwrites the last.
    bool IsFixed() const { return m_bFixed; }

private:
    std::regex m_regex;
    int m_nDepth = 1;
    bool m_bUsable = false;
    bool m_bFixed = true;
    bool m_bNumbered = false;
};
