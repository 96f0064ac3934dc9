// SPDX-License-Identifier: GPL-3.0-or-later
// The caption font matches of earlier runs, kept in a small file, so that a
// run drawing one caption need not load fontconfig's whole configuration
// (dozens of files parsed) to find the same font again. An entry names, for
// a font request, the font file fontconfig chose and the rendering options
// its configuration gave it. The file also records the times and sizes of
// the font configuration, the font caches and the font files; once any of
// them changed, the whole file counts as empty.
#pragma once

#include <string>
#include <vector>

struct SCaptionFontMatch {
    std::string strRequest; // family list, pixel size and languages
    std::string strFile;    // the font file and its face index
    int nIndex = 0;
    std::string strRender; // the rendering options in fontconfig's name syntax
};

class CCaptionFontCache {
public:
    // At most this many requests are kept; the oldest goes first.
    static constexpr size_t kMaxMatches = 8;

    explicit CCaptionFontCache(std::string strPath) : m_strPath(std::move(strPath)) {}

    // Reads the file. False, with no entries, when it is missing, malformed
    // or stale, or when the environment points fontconfig elsewhere.
    bool Load();
    const SCaptionFontMatch* Find(const std::string& strRequest) const;
    // Adds or replaces the entry of the match's request.
    void Put(SCaptionFontMatch match);
    // Writes the entries with the present state of the files they rest on.
    bool Save(std::string& strError) const;

    // False where the environment chooses fontconfig's files
    // (FONTCONFIG_FILE, FONTCONFIG_PATH, FONTCONFIG_SYSROOT): those runs
    // always ask fontconfig.
    static bool IsUsable();

private:
    std::string m_strPath;
    std::vector<SCaptionFontMatch> m_matches;
};
