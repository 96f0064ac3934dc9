// SPDX-License-Identifier: GPL-3.0-or-later
#include "NameMatcher.h"

namespace {

char LowerAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

std::string Literal(char ch) {
    static const std::string kSpecial = "\\^$.|?*+()[]{}";
    return kSpecial.find(ch) == std::string::npos ? std::string(1, ch) : std::string("\\") + ch;
}

// What a code's expansion looks like ("%d", "%02d", "%03d", "%04d" of an
// int); empty for codes whose text has no fixed shape.
const char* CodeShape(char chCode, bool& bVaries) {
    bVaries = true;
    switch (chCode) {
    case 'j':
        return "[0-9]{3}";
    case 'o':
    case 'd':
    case 'h':
    case 'a':
    case 'm':
    case 's':
    case 'y':
        return "[0-9]{2}";
    case 'c':
        return "-?[0-9]+";
    case 'p':
        return "(?:[0-9]{4,}|-[0-9]{3,})";
    case 'q':
        return "(?:AM|PM)";
    case 'w':
    case 'i':
        bVaries = false; // the picture size, the same from one capture to the next
        return "[0-9]+";
    default:
        return "";
    }
}

// Where the extension of the last component begins (its end when it has none).
size_t ExtensionAt(const std::string& strName) {
    const size_t slash = strName.rfind('/');
    const size_t dot = strName.rfind('.');
    return dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
                   dot == (slash == std::string::npos ? 0 : slash + 1)
               ? strName.size()
               : dot;
}

// The name NumberedName was given, when strName is one of its results.
bool Unnumbered(const std::string& strName, std::string& strBase) {
    const size_t ext = ExtensionAt(strName);
    size_t digits = ext;
    while (digits > 0 && strName[digits - 1] >= '0' && strName[digits - 1] <= '9')
        --digits;
    if (digits == ext || digits < 2 || strName[digits - 1] != '-' || strName[digits] == '0' ||
        (ext - digits == 1 && strName[digits] == '1') || strName[digits - 2] == '/')
        return false;
    strBase = strName.substr(0, digits - 1) + strName.substr(ext);
    return true;
}

} // namespace

std::string NumberedName(const std::string& strName, int n) {
    if (n <= 1)
        return strName;
    const size_t ext = ExtensionAt(strName);
    return strName.substr(0, ext) + "-" + std::to_string(n) + strName.substr(ext);
}

CNameMatcher::CNameMatcher(const std::string& strPattern, EPatternTable table,
                           int bIncludeExtension, const std::string& strFormatExtension,
                           bool bNumbered)
    : m_bNumbered(bNumbered) {
    std::string expression;
    bool usable = true;
    size_t produced = 0; // characters or codes a name holds beyond separators
    const bool hasMarker = strPattern.find('%') != std::string::npos;
    for (size_t i = 0; i < strPattern.size();) {
        const char ch = strPattern[i];
        if (ch != '%' || !hasMarker) {
            // Separators at the start are absorbed by the join to the directory.
            if (!(ch == '/' && expression.empty())) {
                expression += Literal(ch);
                if (ch == '/')
                    ++m_nDepth;
                else
                    ++produced;
            }
            ++i;
            continue;
        }
        if (i + 1 >= strPattern.size())
            break;
        const char code = LowerAscii(strPattern[i + 1]);
        if (PatternTableKnows(table, code)) {
            bool varies = false;
            const char* shape = CodeShape(code, varies);
            if (!*shape)
                usable = false;
            expression += shape;
            m_bFixed = m_bFixed && !varies;
            ++produced;
        }
        i += 1 + PatternCodeLength(strPattern, i + 1);
    }
    if (bIncludeExtension) {
        expression += "\\.";
        for (char ch : strFormatExtension)
            expression += Literal(ch);
        ++produced;
    }
    // A name that ends in a separator or has an empty component names a
    // directory, never a picture.
    if (expression.empty() || expression.back() == '/' ||
        expression.find("//") != std::string::npos || produced == 0)
        usable = false;
    m_bUsable = usable;
    if (m_bUsable)
        m_regex = std::regex(expression, std::regex::ECMAScript | std::regex::optimize);
}

bool CNameMatcher::Matches(const std::string& strRelative) const {
    if (!m_bUsable)
        return false;
    if (std::regex_match(strRelative, m_regex))
        return true;
    std::string strBase;
    return m_bNumbered && Unnumbered(strRelative, strBase) && std::regex_match(strBase, m_regex);
}
