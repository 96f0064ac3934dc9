// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptionFontCache.h"

#include "AtomicFile.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

// Turns a short list of font matches into a tab-separated text file and back. Save writes the
// header, one watch line per path with its present state, one match line per entry and a closing
// "end". Load takes the states again and compares them as text, so both sides must go through
// StateOf, and a single difference drops every entry. Find and Put work on the list in memory
// alone: a caller loads first, and what it puts reaches the disk only through Save.
constexpr const char* kHeader = "pictova caption fonts 1";
constexpr size_t kMaxFileBytes = 64 * 1024;

// An unset variable and an empty one look the same to callers, which test the result with empty().
std::string Env(const char* pszName) {
    const char* psz = std::getenv(pszName);
    return psz ? psz : "";
}

// fontconfig's per-user directory under the XDG base variable, or under
// HOME with the given default.
std::string UserDir(const char* pszXdg, const char* pszDefault, const char* pszLeaf) {
    // With HOME=/home/u and no XDG_CACHE_HOME, the cache directory becomes
    // /home/u/.cache/fontconfig. With neither variable the result is empty, and WatchedPaths
    // leaves the path out.
    std::string base = Env(pszXdg);
    if (base.empty()) {
        const std::string home = Env("HOME");
        if (home.empty())
            return "";
        base = home + "/" + pszDefault;
    }
    return base + "/" + pszLeaf;
}

// What a match rests on besides its font file: the configuration files and
// directories fontconfig reads, and the caches and font directories a font
// installed or removed changes. A file missing counts too (a user's
// configuration made later changes the matches).
std::vector<std::string> WatchedPaths() {
    std::vector<std::string> paths{"/etc/fonts/fonts.conf", "/etc/fonts/conf.d",
                                   "/var/cache/fontconfig", "/usr/share/fonts",
                                   "/usr/local/share/fonts"};
    // Each entry is watched by itself because editing a file in place leaves its directory's time
    // unchanged; the directory's own state shows only entries added, removed or renamed.
    if (const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/etc/fonts/conf.d"), ::closedir);
        dir) {
        std::vector<std::string> entries;
        while (const dirent* entry = ::readdir(dir.get()))
            if (entry->d_name[0] != '.')
                entries.push_back(std::string("/etc/fonts/conf.d/") + entry->d_name);
        // readdir promises no order; sorting keeps the watch lines in a steady one.
        std::sort(entries.begin(), entries.end());
        paths.insert(paths.end(), entries.begin(), entries.end());
    }
    const std::string home = Env("HOME");
    for (const std::string& path : {UserDir("XDG_CONFIG_HOME", ".config", "fontconfig"),
                                    UserDir("XDG_CONFIG_HOME", ".config", "fontconfig/fonts.conf"),
                                    UserDir("XDG_CONFIG_HOME", ".config", "fontconfig/conf.d"),
                                    UserDir("XDG_CACHE_HOME", ".cache", "fontconfig"),
                                    UserDir("XDG_DATA_HOME", ".local/share", "fonts"),
                                    home.empty() ? std::string() : home + "/.fonts.conf",
                                    home.empty() ? std::string() : home + "/.fonts"})
        if (!path.empty())
            paths.push_back(path);
    return paths;
}

// "mtime-ns size" of the path, following links; "-" when it is not there.
std::string StateOf(const std::string& strPath) {
    // A file of 120 bytes changed at 12 s and 5 ns gives "12000000005 120". The space is harmless,
    // as only tabs part the fields.
    struct stat st {};
    if (::stat(strPath.c_str(), &st) != 0)
        return "-";
    return std::to_string(static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL +
                          st.st_mtim.tv_nsec) +
           " " + std::to_string(static_cast<long long>(st.st_size));
}

// Fields are separated by tabs; none of them may hold a tab or a line end.
bool IsField(const std::string& s) {
    return s.find_first_of("\t\n\r") == std::string::npos;
}

// Empty fields are kept, so a match line ending in a tab still has five fields, the last one
// empty: a match without rendering options stays valid.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        const size_t tab = line.find('\t', start);
        // Without a further tab the count is huge, and substr cuts it to the rest of the line.
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos)
            return fields;
        start = tab + 1;
    }
}

} // namespace

// WatchedPaths lists the default places, so files chosen through these variables would change
// without a watch line noticing.
bool CCaptionFontCache::IsUsable() {
    return Env("FONTCONFIG_FILE").empty() && Env("FONTCONFIG_PATH").empty() &&
           Env("FONTCONFIG_SYSROOT").empty();
}

bool CCaptionFontCache::Load() {
    m_matches.clear();
    std::string text;
    if (!IsUsable() || ReadWholeFile(m_strPath, text, kMaxFileBytes) != 0)
        return false;
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != kHeader)
        return false;
    // Entries gather here and move to m_matches only after the last check, so a failure halfway
    // leaves the cache empty.
    std::vector<SCaptionFontMatch> matches;
    size_t nWatched = 0;
    bool bEnd = false;
    while (!bEnd && std::getline(in, line)) {
        const std::vector<std::string> f = SplitTabs(line);
        if (line == "end") {
            bEnd = true;
        } else if (f.size() == 3 && f[0] == "watch") {
            if (StateOf(f[2]) != f[1])
                return false;
            ++nWatched;
        } else if (f.size() == 5 && f[0] == "match") {
            char* end = nullptr;
            const long nIndex = std::strtol(f[3].c_str(), &end, 10);
            // end at the start of the field means no digits, and a character left at end means
            // trailing text; "0" passes, "" and "0x" do not.
            if (f[1].empty() || f[2].empty() || end == f[3].c_str() || *end || nIndex < 0)
                return false;
            matches.push_back({f[1], f[2], static_cast<int>(nIndex), f[4]});
        } else {
            return false;
        }
    }
    // The configuration's own files are always among the watched ones.
    if (!bEnd || nWatched == 0 || matches.size() > kMaxMatches)
        return false;
    m_matches = std::move(matches);
    return true;
}

// The pointer leads into m_matches and holds only until the next Put or Load.
const SCaptionFontMatch* CCaptionFontCache::Find(const std::string& strRequest) const {
    for (const SCaptionFontMatch& match : m_matches)
        if (match.strRequest == strRequest)
            return &match;
    return nullptr;
}

void CCaptionFontCache::Put(SCaptionFontMatch match) {
    // Removing the old entry first means that replacing one of eight pushes out no other: eight
    // become seven, then eight again. The new entry goes to the back, so age counts from the last
    // Put, not from the last Find.
    std::erase_if(m_matches,
                  [&](const SCaptionFontMatch& m) { return m.strRequest == match.strRequest; });
    if (m_matches.size() >= kMaxMatches)
        m_matches.erase(m_matches.begin());
    m_matches.push_back(std::move(match));
}

bool CCaptionFontCache::Save(std::string& strError) const {
    std::string text = std::string(kHeader) + "\n";
    std::vector<std::string> watched = WatchedPaths();
    // Several requests, such as two sizes of one face, may share a font file, which needs one
    // watch line only.
    for (const SCaptionFontMatch& match : m_matches)
        if (std::find(watched.begin(), watched.end(), match.strFile) == watched.end())
            watched.push_back(match.strFile);
    for (const std::string& path : watched)
        if (IsField(path))
            text += "watch\t" + StateOf(path) + "\t" + path + "\n";
    for (const SCaptionFontMatch& m : m_matches)
        if (IsField(m.strRequest) && IsField(m.strFile) && IsField(m.strRender))
            text += "match\t" + m.strRequest + "\t" + m.strFile + "\t" + std::to_string(m.nIndex) +
                    "\t" + m.strRender + "\n";
    text += "end\n";
    SReplaceOptions options;
    options.newFileMode = 0644;
    return ReplaceFile(m_strPath, text.data(), text.size(), options, strError);
}
