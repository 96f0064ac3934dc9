// SPDX-License-Identifier: MIT
#include "netlume/MapFile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <functional>
#include <memory>
#include <strings.h>

namespace {
// Wide enough that no square or product of two coordinate differences of
// 32-bit values overflows.
using Wide = __int128;

bool IsSpace(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// Unsigned decimal digits from i on; values beyond the 32-bit range stay at
// its maximum.
int ReadNumber(const std::string& s, size_t& i) {
    long long value = 0;
    while (i < s.size() && IsDigit(s[i])) {
        // Digits stop counting once the value exceeds INT_MAX, so it cannot overflow, but i still
        // passes them; otherwise the rest would be read as another number.
        if (value <= INT_MAX)
            value = value * 10 + (s[i] - '0');
        ++i;
    }
    return value > INT_MAX ? INT_MAX : static_cast<int>(value);
}

void SkipSeparators(const std::string& s, size_t& i) {
    while (i < s.size() && (IsSpace(s[i]) || s[i] == ','))
        ++i;
}

bool Is(const std::string& strKeyword, const char* pWord) {
    return strcasecmp(strKeyword.c_str(), pWord) == 0;
}

// Distances are compared squared, which keeps them exact and needs no root.
Wide SquaredDistance(Wide ax, Wide ay, Wide bx, Wide by) {
    return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

using NextLine = std::function<bool(std::string&)>;

// Takes the lines in file order and returns at the first shape that contains the click. Point and
// default lines only fill strDefault, which is used when the lines run out, so a shape wins even
// if it comes after them.
CMapFile::SResult ResolveLines(const NextLine& next, int x, int y) {
    CMapFile::SResult result;
    std::string strDefault;
    bool bPointSeen = false;
    Wide nearest = 0;
    std::string line;
    while (next(line)) {
        if (!line.empty() && line[0] == '#')
            continue;
        SMapLine entry = CMapFile::ParseLine(line);
        if (Is(entry.strKeyword, "default")) {
            // A point line, once seen, outranks any default.
            if (!bPointSeen)
                strDefault = entry.strUrl;
            continue;
        }
        // Tested after the default branch, so stray numbers on a default line do no harm, while an
        // unpaired coordinate on another line ends the search, whatever its keyword.
        if (entry.bMissingY) {
            result.eOutcome = CMapFile::MAP_NO_Y;
            return result;
        }
        if (Is(entry.strKeyword, "poly") || Is(entry.strKeyword, "circle") ||
            Is(entry.strKeyword, "rect")) {
            if (CMapFile::Contains(entry, x, y)) {
                result.eOutcome = CMapFile::MAP_REDIRECT;
                result.strUrl = entry.strUrl;
                return result;
            }
        } else if (Is(entry.strKeyword, "point") && !entry.points.empty()) {
            // For a click at 10,10 a point at 13,14 gives 9 + 16 = 25; a later one at 10,16 gives
            // 36 and does not replace it.
            const Wide d = SquaredDistance(x, y, entry.points[0].x, entry.points[0].y);
            // Ties keep the earlier point.
            if (!bPointSeen || d < nearest) {
                nearest = d;
                strDefault = entry.strUrl;
            }
            bPointSeen = true;
        }
    }
    // Without a URL to fall back on, the result keeps the outcome it was constructed with.
    if (!strDefault.empty()) {
        result.eOutcome = CMapFile::MAP_REDIRECT;
        result.strUrl = strDefault;
    }
    return result;
}

// The file is borrowed: it must stay open while the reader is in use, and reading starts at its
// current position.
NextLine FileLines(std::FILE* pFile) {
    return [pFile](std::string& line) { return CMapFile::ReadLine(pFile, line); };
}

// The text is captured by reference and must outlive the reader. The position is shared because
// std::function copies its callable, and copies have to advance together.
NextLine TextLines(const std::string& strText) {
    auto pos = std::make_shared<size_t>(0);
    return [&strText, pos](std::string& line) {
        if (*pos >= strText.size())
            return false;
        size_t end = strText.find('\n', *pos);
        if (end == std::string::npos)
            end = strText.size();
        // Only the kept part is cut to kMaxLineKept; the position still moves past the whole line,
        // so an overlong tail is not taken for a new line.
        line = strText.substr(*pos, std::min(end - *pos, CMapFile::kMaxLineKept));
        *pos = end + 1;
        return true;
    };
}
} // namespace

// False means that the end came before any character, so a last line without a newline is still
// delivered. Characters beyond kMaxLineKept are read and dropped.
bool CMapFile::ReadLine(std::FILE* pFile, std::string& strLine) {
    strLine.clear();
    int c = std::getc(pFile);
    if (c == EOF)
        return false;
    while (c != EOF && c != '\n') {
        if (strLine.size() < kMaxLineKept)
            strLine.push_back(static_cast<char>(c));
        c = std::getc(pFile);
    }
    return true;
}

// Splits a line into keyword, URL and coordinate pairs: "rect /a.html 10,20 30,40" gives the
// points (10,20) and (30,40). Missing parts stay empty, so a blank line has an empty keyword.
SMapLine CMapFile::ParseLine(const std::string& strLine) {
    SMapLine line;
    const std::string& s = strLine;
    size_t i = 0;
    while (i < s.size() && !IsSpace(s[i]))
        ++i;
    line.strKeyword = s.substr(0, i);
    while (i < s.size() && IsSpace(s[i]))
        ++i;
    const size_t urlStart = i;
    while (i < s.size() && !IsSpace(s[i]))
        ++i;
    line.strUrl = s.substr(urlStart, i - urlStart);
    while (line.points.size() < kMaxPairs) {
        SkipSeparators(s, i);
        // Anything but a digit ends the list, including a minus sign, so coordinates are never
        // negative.
        if (i >= s.size() || !IsDigit(s[i]))
            break;
        SMapPoint p;
        p.x = ReadNumber(s, i);
        SkipSeparators(s, i);
        // An x without its y is reported, not stored: "10,20 30" leaves one point and sets
        // bMissingY.
        if (i >= s.size() || !IsDigit(s[i])) {
            line.bMissingY = true;
            break;
        }
        p.y = ReadNumber(s, i);
        line.points.push_back(p);
    }
    return line;
}

bool CMapFile::Contains(const SMapLine& line, int x, int y) {
    const std::vector<SMapPoint>& p = line.points;
    if (Is(line.strKeyword, "rect")) {
        // The corners are taken as given: right-to-left never matches.
        return p.size() >= 2 && p[0].x <= x && x <= p[1].x && p[0].y <= y && y <= p[1].y;
    }
    // The first point is the centre and the second lies on the rim. Centre 50,50 and rim 50,60
    // give a squared radius of 100, so a click at 56,58 (36 + 64) is just inside.
    if (Is(line.strKeyword, "circle")) {
        return p.size() >= 2 && SquaredDistance(p[0].x, p[0].y, x, y) <=
                                    SquaredDistance(p[0].x, p[0].y, p[1].x, p[1].y);
    }
    if (Is(line.strKeyword, "poly"))
        return !p.empty() && PointInPolygon(p, x, y);
    return false;
}

// Counts the edges that a ray from the click to the right crosses; an odd count means inside. For
// the square 0,0 10,0 10,10 0,10 and a click at 5,5 only the right-hand edge counts, giving 1.
bool CMapFile::PointInPolygon(const std::vector<SMapPoint>& v, int tx, int ty) {
    const size_t n = v.size();
    if (n == 0)
        return false;
    long long crossings = 0;
    // The edge from a to b crosses the ray from the click to the right; its
    // ends lie on different sides of ty, so the divisor is never zero.
    auto edge = [&](const SMapPoint& a, const SMapPoint& b) {
        if ((a.y >= ty) == (b.y >= ty))
            return;
        const bool bLeftA = a.x >= tx;
        // With both ends on the same side of tx no division is needed: the edge is crossed if they
        // lie to the right and missed if they lie to the left.
        if (bLeftA == (b.x >= tx)) {
            if (bLeftA)
                ++crossings;
        } else {
            // The x at which the edge reaches the height ty. From 0,0 to 10,10 with ty 4 it is 4,
            // so a click at x 3 counts a crossing.
            const Wide at =
                Wide(a.x) - Wide(a.y - Wide(ty)) * (Wide(b.x) - a.x) / (Wide(b.y) - a.y);
            if (at >= tx)
                ++crossings;
        }
    };
    // The closing edge is handled here, so the map need not repeat the first corner; if it does,
    // this edge has no height and counts nothing.
    edge(v[n - 1], v[0]);
    bool bAbove = v[0].y >= ty;
    size_t i = 1;
    while (i < n) {
        // Corners on the same side of ty as the last one cannot form a crossing edge, so they are
        // skipped up to the first that changes side.
        while (i < n && (v[i].y >= ty) == bAbove)
            ++i;
        if (i >= n)
            break;
        edge(v[i - 1], v[i]);
        bAbove = v[i].y >= ty;
        ++i;
    }
    return (crossings & 1) != 0;
}

CMapFile::SResult CMapFile::Resolve(std::FILE* pFile, int x, int y) {
    return ResolveLines(FileLines(pFile), x, y);
}

CMapFile::SResult CMapFile::Resolve(const std::string& strText, int x, int y) {
    return ResolveLines(TextLines(strText), x, y);
}

// Splits "menu: /maps/menu.map" into name and file; white space and colons in any number separate
// them. Only a comment line returns false, and the file name ends at the first white space.
bool CMapConfig::ParseLine(const std::string& strLine, std::string& strName, std::string& strFile) {
    if (!strLine.empty() && strLine[0] == '#')
        return false;
    const std::string& s = strLine;
    size_t i = 0;
    while (i < s.size() && !IsSpace(s[i]) && s[i] != ':')
        ++i;
    strName = s.substr(0, i);
    while (i < s.size() && (IsSpace(s[i]) || s[i] == ':'))
        ++i;
    const size_t fileStart = i;
    while (i < s.size() && !IsSpace(s[i]))
        ++i;
    strFile = s.substr(fileStart, i - fileStart);
    return true;
}

namespace {
// The first line with the name wins, and case matters. Without a match strFile is left untouched.
bool FindInLines(const NextLine& next, const std::string& strName, std::string& strFile) {
    std::string line, name, file;
    while (next(line)) {
        if (CMapConfig::ParseLine(line, name, file) && name == strName) {
            strFile = file;
            return true;
        }
    }
    return false;
}
} // namespace

bool CMapConfig::FindMapFile(std::FILE* pFile, const std::string& strName, std::string& strFile) {
    return FindInLines(FileLines(pFile), strName, strFile);
}

bool CMapConfig::FindMapFile(const std::string& strText, const std::string& strName,
                             std::string& strFile) {
    return FindInLines(TextLines(strText), strName, strFile);
}
