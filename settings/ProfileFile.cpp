// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProfileFile.h"

#include "AtomicFile.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <unordered_set>

namespace {

// Turns INI text into an ordered list of lines, each with its raw text, its own terminator and
// what was recognised in it, and answers look-ups by scanning that list. Parse() and ToText() are
// inverses, so lines that no setter touched come back byte for byte. A look-up goes from the first
// matching header to the first matching key below it; setters replace or insert single lines.
// Nothing reaches the disk before Save(), which writes the whole document, so Load() has to come
// first when an existing file's content is to be kept.
constexpr std::size_t npos = std::string::npos;

// The newline is left out because lines are already split on it. A carriage return counts, so a
// stray one at the end of a line is trimmed from the value but stays in the raw text.
bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && IsBlank(s[b]))
        ++b;
    while (e > b && IsBlank(s[e - 1]))
        --e;
    return s.substr(b, e - b);
}

// Plain ASCII rather than tolower(), so matching does not depend on the locale and the bytes of
// UTF-8 letters pass unchanged.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Cut at max bytes without splitting a UTF-8 sequence.
std::string CutString(std::string s, std::size_t max) {
    if (s.size() <= max)
        return s;
    // Starts at the first byte to be cut and steps back over continuation bytes. With max 511 and
    // a three-byte character at 510, byte 511 is a continuation, n stops at 510 and the whole
    // character goes. If no other byte turns up within three steps the text is not UTF-8 and is
    // cut at max.
    std::size_t n = max;
    std::size_t back = 0;
    while (n > 0 && back < 3 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) {
        --n;
        ++back;
    }
    if ((static_cast<unsigned char>(s[n]) & 0xC0) != 0x80 && back > 0)
        s.resize(n);
    else
        s.resize(max);
    return s;
}

// A value must stay on its line, and must read back as written: line breaks
// become blanks, and a value that trimming or unquoting would change is
// written inside quotes.
std::string EncodeValue(const std::string& value) {
    std::string v = value;
    for (char& c : v) {
        if (c == '\n' || c == '\r')
            c = ' ';
    }
    // Line breaks were replaced first, so a value that ended in one now ends in a blank and gets
    // quotes here. A value already in quotes gets a second pair, because Classify() takes one pair
    // off.
    bool needQuotes = !v.empty() && (IsBlank(v.front()) || IsBlank(v.back()) ||
                                     (v.size() >= 2 && v.front() == '"' && v.back() == '"'));
    return needQuotes ? "\"" + v + "\"" : v;
}

} // namespace

void CProfileFile::Classify(Line& line) {
    line.kind = Other;
    line.name.clear();
    line.value.clear();
    std::size_t b = 0;
    while (b < line.text.size() && IsBlank(line.text[b]))
        ++b;
    if (b == line.text.size())
        return;
    char first = line.text[b];
    if (first == ';' || first == '#')
        return;
    if (first == '[') {
        std::size_t close = line.text.find(']', b + 1);
        if (close != npos) {
            line.kind = Section;
            line.name = Trim(line.text.substr(b + 1, close - b - 1));
            return;
        }
    }
    std::size_t eq = line.text.find('=', b);
    if (eq == npos)
        return;
    std::string key = Trim(line.text.substr(b, eq - b));
    if (key.empty())
        return;
    // Trimming comes before unquoting, so blanks inside the quotes survive: a quoted letter with a
    // blank on each side gives a value of three characters. The first equals sign ends the key, so
    // later ones belong to the value.
    std::string value = Trim(line.text.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
        value = value.substr(1, value.size() - 2);
    line.kind = Key;
    line.name = std::move(key);
    line.value = std::move(value);
}

void CProfileFile::Parse(const std::string& text) {
    m_lines.clear();
    std::size_t pos = 0;
    // Text that ends in a newline gives no extra empty line, and a last line without one keeps an
    // empty eol, so ToText() adds nothing.
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        Line line;
        if (nl == npos) {
            line.text = text.substr(pos);
            pos = text.size();
        } else {
            std::size_t end = nl;
            if (end > pos && text[end - 1] == '\r') {
                --end;
                line.eol = "\r\n";
            } else {
                line.eol = "\n";
            }
            line.text = text.substr(pos, end - pos);
            pos = nl + 1;
        }
        Classify(line);
        m_lines.push_back(std::move(line));
    }
}

std::string CProfileFile::ToText() const {
    std::string out;
    for (const Line& l : m_lines) {
        out += l.text;
        out += l.eol;
    }
    return out;
}

CProfileFile::ReadResult CProfileFile::Load() {
    m_lines.clear();
    m_bUnreadable = false;
    m_strLastError.clear();
    std::string text;
    int err = ReadWholeFile(m_strPath, text, kMaxFileBytes);
    if (err == ENOENT)
        return Missing;
    if (err != 0) {
        m_bUnreadable = true;
        m_strLastError = "Cannot read " + m_strPath + ": " + std::strerror(err);
        return Unreadable;
    }
    Parse(text);
    return Loaded;
}

int CProfileFile::Save() {
    if (m_bUnreadable) {
        m_strLastError = "Not replacing " + m_strPath + ", which could not be read";
        return 0;
    }
    std::string error;
    if (!WriteFileAtomically(m_strPath, ToText(), error)) {
        m_strLastError = error;
        return 0;
    }
    m_strLastError.clear();
    return 1;
}

// A section repeated further down is not searched: the first header alone counts for look-ups and
// for SetString().
std::size_t CProfileFile::FindSection(const std::string& section) const {
    for (std::size_t i = 0; i < m_lines.size(); ++i) {
        if (m_lines[i].kind == Section && SameName(m_lines[i].name, section))
            return i;
    }
    return npos;
}

std::size_t CProfileFile::SectionEnd(std::size_t header) const {
    std::size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Section)
        ++i;
    return i;
}

std::size_t CProfileFile::FindKey(std::size_t header, const std::string& key) const {
    std::size_t end = SectionEnd(header);
    for (std::size_t i = header + 1; i < end; ++i) {
        if (m_lines[i].kind == Key && SameName(m_lines[i].name, key))
            return i;
    }
    return npos;
}

// The pointer leads into m_lines and must not be used after a line has been added or removed.
const CProfileFile::Line* CProfileFile::FindKeyLine(const std::string& section,
                                                    const std::string& key) const {
    std::size_t h = FindSection(section);
    if (h == npos)
        return nullptr;
    std::size_t k = FindKey(h, key);
    return k == npos ? nullptr : &m_lines[k];
}

bool CProfileFile::HasKey(const std::string& section, const std::string& key) const {
    return FindKeyLine(section, key) != nullptr;
}

bool CProfileFile::HasSection(const std::string& section) const {
    return FindSection(section) != npos;
}

std::string CProfileFile::FoldName(std::string s) {
    for (char& c : s)
        c = Lower(c);
    return s;
}

bool CProfileFile::SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (Lower(a[i]) != Lower(b[i]))
            return false;
    }
    return true;
}

// Text after the digits is ignored, and no digits at all give 0: -12px gives -12 and abc gives 0.
int CProfileFile::ParseInt(const std::string& value) {
    std::size_t i = 0;
    while (i < value.size() && IsBlank(value[i]))
        ++i;
    bool negative = false;
    if (i < value.size() && (value[i] == '-' || value[i] == '+')) {
        negative = value[i] == '-';
        ++i;
    }
    // Unsigned arithmetic: an overlong number wraps instead of overflowing.
    uint32_t n = 0;
    while (i < value.size() && value[i] >= '0' && value[i] <= '9') {
        n = n * 10u + static_cast<uint32_t>(value[i] - '0');
        ++i;
    }
    if (negative)
        n = 0u - n;
    return static_cast<int>(n);
}

int CProfileFile::GetInt(const std::string& section, const std::string& key, int def) const {
    const Line* l = FindKeyLine(section, key);
    // An empty value counts as absent here, unlike in GetString(). Text that does not start with a
    // number gives 0, not the default.
    if (l == nullptr || l->value.empty())
        return def;
    return ParseInt(l->value);
}

std::string CProfileFile::GetString(const std::string& section, const std::string& key,
                                    const std::string& def, std::size_t maxLen) const {
    const Line* l = FindKeyLine(section, key);
    return CutString(l == nullptr ? def : l->value, maxLen);
}

std::string CProfileFile::NewLineEol() const {
    // New lines follow the file's own line ends.
    for (const Line& l : m_lines) {
        if (!l.eol.empty())
            return l.eol;
    }
    return "\n";
}

void CProfileFile::SetString(const std::string& section, const std::string& key,
                             const std::string& value) {
    Line line;
    line.text = key + "=" + EncodeValue(value);
    // The new line is classified like one read from disk, so the value in memory is already what a
    // later reading of the file would give.
    Classify(line);
    std::string eol = NewLineEol();

    std::size_t h = FindSection(section);
    if (h == npos) {
        // A last line without a terminator needs one first, or the new header would be joined to
        // it in the file.
        if (!m_lines.empty() && m_lines.back().eol.empty())
            m_lines.back().eol = eol;
        // A blank line sets the new section off, unless the file already ends in a blank or
        // comment line.
        if (!m_lines.empty() && m_lines.back().kind != Other)
            m_lines.push_back(Line{"", eol, Other, {}, {}});
        Line header{"[" + section + "]", eol, Section, section, {}};
        m_lines.push_back(std::move(header));
        line.eol = eol;
        m_lines.push_back(std::move(line));
        return;
    }
    std::size_t k = FindKey(h, key);
    if (k != npos) {
        line.eol = m_lines[k].eol;
        m_lines[k] = std::move(line);
        return;
    }
    // Add after the section's last key, so comments and blank lines that
    // lead into the next section stay with it.
    std::size_t end = SectionEnd(h);
    std::size_t at = h + 1;
    for (std::size_t i = h + 1; i < end; ++i) {
        if (m_lines[i].kind == Key)
            at = i + 1;
    }
    if (m_lines[at - 1].eol.empty())
        m_lines[at - 1].eol = eol;
    line.eol = eol;
    m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(at), std::move(line));
}

void CProfileFile::SetInt(const std::string& section, const std::string& key, int value) {
    SetString(section, key, std::to_string(value));
}

std::vector<std::string> CProfileFile::GetKeys(const std::string& section) const {
    std::vector<std::string> keys;
    std::size_t h = FindSection(section);
    if (h == npos)
        return keys;
    std::size_t end = SectionEnd(h);
    std::size_t used = 0;
    std::unordered_set<std::string> seen;
    for (std::size_t i = h + 1; i < end; ++i) {
        const Line& l = m_lines[i];
        if (l.kind != Key)
            continue;
        if (!seen.insert(FoldName(l.name)).second)
            continue;
        // Each name takes its length plus a terminator; one more ends the list.
        if (used + l.name.size() + 1 + 1 > kKeyListBytes)
            break;
        used += l.name.size() + 1;
        keys.push_back(l.name);
    }
    return keys;
}

// Empty values keep their place in the list, and each value is cut at kMaxString.
std::vector<std::string> CProfileFile::GetList(const std::string& section) const {
    std::vector<std::string> values;
    for (const std::string& key : GetKeys(section))
        values.push_back(GetString(section, key, ""));
    return values;
}

void CProfileFile::DeleteSection(const std::string& section) {
    std::vector<Line> kept;
    kept.reserve(m_lines.size());
    // Starting at false keeps the lines ahead of the first header. The flag changes at headers
    // alone, so each repeat of the section goes together with its blank and comment lines.
    bool inside = false;
    for (Line& l : m_lines) {
        if (l.kind == Section)
            inside = SameName(l.name, section);
        if (!inside)
            kept.push_back(std::move(l));
    }
    m_lines = std::move(kept);
}

std::vector<std::string> CProfileFile::GetSections() const {
    std::vector<std::string> names;
    for (const Line& l : m_lines) {
        if (l.kind == Section)
            names.push_back(l.name);
    }
    return names;
}
