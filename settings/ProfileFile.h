// SPDX-License-Identifier: GPL-3.0-or-later
// An INI profile file held in memory with the private-profile semantics:
// section and key names match without regard to ASCII letter case, values are
// trimmed and lose one pair of surrounding double quotes, strings are cut at
// 511 characters, integers come from the leading decimal number. Writes change
// only the lines they own; every other byte of the file stays as it was.
// Save() reaches the disk through a temporary file and a rename.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class CProfileFile {
public:
    static constexpr std::size_t kMaxString = 511;
    // Key names a section listing returns, as with a 32768-byte name buffer.
    static constexpr std::size_t kKeyListBytes = 32768;
    // Larger files are refused rather than read into memory.
    static constexpr std::size_t kMaxFileBytes = 16u << 20;

    enum ReadResult { Loaded, Missing, Unreadable };

    CProfileFile() = default;
    explicit CProfileFile(std::string path) : m_strPath(std::move(path)) {}

    // Reads the file at the path. Missing: an empty document. Unreadable
    // (permissions, too large, a directory): an empty document, and Save()
    // refuses to replace the file so its contents are not lost.
    ReadResult Load();
    // Writes the document to the path atomically. Returns 1 on success, 0 on
    // failure with LastError() saying why; the file is then untouched.
    int Save();

    void Parse(const std::string& text);
    std::string ToText() const;

    int GetInt(const std::string& section, const std::string& key, int def) const;
    // maxLen: the cut; only values the program itself seals (Pwd) are read whole.
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& def, std::size_t maxLen = kMaxString) const;
    // True when the key is present in the section (even with an empty value).
    bool HasKey(const std::string& section, const std::string& key) const;
    void SetString(const std::string& section, const std::string& key, const std::string& value);
    void SetInt(const std::string& section, const std::string& key, int value);
    // Key names of the section in file order (first of duplicates only).
    std::vector<std::string> GetKeys(const std::string& section) const;
    // The values of every key of the section, in file order.
    std::vector<std::string> GetList(const std::string& section) const;
    // Removes every occurrence of the section with all its lines.
    void DeleteSection(const std::string& section);
    // Section names in file order.
    std::vector<std::string> GetSections() const;
    bool HasSection(const std::string& section) const;

    const std::string& Path() const { return m_strPath; }
    const std::string& LastError() const { return m_strLastError; }
    bool WasUnreadable() const { return m_bUnreadable; }

    // Value parsing used by GetInt, exposed for callers holding raw text.
    static int ParseInt(const std::string& value);
    // Section and key names are the same when they differ only in ASCII letter case.
    static bool SameName(const std::string& a, const std::string& b);
    // The name with its ASCII capitals lowered: one spelling per SameName class.
    static std::string FoldName(std::string name);

private:
    enum Kind { Other, Section, Key };
    struct Line {
        std::string text; // the line without its terminator
        std::string eol;  // "\n", "\r\n" or "" for a last line without one
        Kind kind = Other;
        std::string name;  // section or key name, trimmed
        std::string value; // key value, trimmed and unquoted
    };

    static void Classify(Line& line);
    // Index of the first header of the section, or npos.
    std::size_t FindSection(const std::string& section) const;
    // Index of the first key line in the section starting at header index.
    std::size_t FindKey(std::size_t header, const std::string& key) const;
    std::size_t SectionEnd(std::size_t header) const;
    const Line* FindKeyLine(const std::string& section, const std::string& key) const;
    std::string NewLineEol() const;

    std::string m_strPath;
    std::vector<Line> m_lines;
    std::string m_strLastError;
    bool m_bUnreadable = false;
};
