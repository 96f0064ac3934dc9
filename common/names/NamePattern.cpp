// SPDX-License-Identifier: GPL-3.0-or-later
#include "NamePattern.h"

#include "PathUtil.h"

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

// Expands marker codes in file names, captions and parameter texts, and advances the picture
// counter. The public functions choose a table and end in ExpandPattern, which runs a CExpander
// over the text; the table decides which codes yield text there. BuildPath adds the directory and
// extension around the result. Current and previous counter values travel in SPatternValues, and
// IncrementCounter computes the next pair.
enum EColumn { kOutput, kThumbnail, kCaption, kParameters };

// Which tables know a code; 0 means the code expands to nothing there.
struct SCodeRow {
    char chCode;
    bool abIn[4]; // output name, thumbnail name, caption, parameters
};

// The columns are indexed by the numeric value of EPatternTable, so both must keep the same order.
// A new code needs a row here and a case in ExpandCode, otherwise it expands to nothing.
constexpr SCodeRow kCodes[] = {
    {'j', {1, 1, 1, 1}}, {'o', {1, 1, 1, 1}}, {'d', {1, 1, 1, 1}}, {'h', {1, 1, 1, 1}},
    {'a', {0, 0, 1, 0}}, {'m', {1, 1, 1, 1}}, {'s', {1, 1, 1, 1}}, {'q', {0, 0, 1, 0}},
    {'y', {1, 1, 1, 1}}, {'c', {1, 1, 1, 1}}, {'p', {1, 1, 1, 1}}, {'w', {1, 0, 0, 1}},
    {'i', {1, 0, 0, 1}}, {'f', {0, 0, 0, 1}}, {'e', {0, 0, 0, 1}}, {'z', {0, 0, 0, 1}},
};

bool TableKnows(EPatternTable table, char chCode) {
    for (const SCodeRow& row : kCodes) {
        if (row.chCode == chCode)
            return row.abIn[static_cast<int>(table)];
    }
    return false;
}

std::string Format(const char* pszFormat, int nValue) {
    // An int takes at most 11 characters with its sign, so it fits with the terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, pszFormat, nValue);
    return buffer;
}

char LowerAscii(char ch) {
    return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch;
}

// Serves one expansion: the time and the counter flag are kept from the first use on. The values
// and the clock are held by reference and must outlive the object.
class CExpander {
public:
    CExpander(EPatternTable table, const SPatternValues& values, IClock& clock)
        : m_table(table), m_values(values), m_clock(clock) {}

    std::string Expand(const std::string& strPattern, char chMarker) {
        std::string strOut;
        strOut.reserve(strPattern.size() + 16);
        for (size_t i = 0; i < strPattern.size();) {
            if (strPattern[i] != chMarker) {
                strOut += strPattern[i++];
                continue;
            }
            // A marker at the very end has no code and is dropped.
            if (i + 1 >= strPattern.size())
                break;
            char chCode = LowerAscii(strPattern[i + 1]);
            if (TableKnows(m_table, chCode))
                strOut += ExpandCode(chCode);
            // Skips the marker and its code even when the table does not know it, so "100%%" gives
            // "100".
            i += 1 + PatternCodeLength(strPattern, i + 1);
        }
        return strOut;
    }

    int CounterUsed() const { return m_bCounterUsed; }

private:
    const std::tm& Time() {
        // The clock is read once, at the first code that needs it. Reading it per code could mix
        // two moments, such as the old day with the new hour at midnight.
        if (!m_bHaveTime) {
            m_time = m_clock.LocalTime();
            m_bHaveTime = true;
        }
        return m_time;
    }

    // Output names and captions show the current count; thumbnail names and parameters show the
    // one that IncrementCounter saved before advancing.
    int Counter() const {
        return m_table == EPatternTable::OutputName || m_table == EPatternTable::Caption
                   ? m_values.nCounter
                   : m_values.nPreviousCounter;
    }

    std::string ExpandCode(char chCode) {
        switch (chCode) {
        case 'j':
            // tm_yday counts from 0, so 1 January gives "001"; tm_mon below is shifted likewise.
            return Format("%03d", Time().tm_yday + 1);
        case 'o':
            return Format("%02d", Time().tm_mon + 1);
        case 'd':
            return Format("%02d", Time().tm_mday);
        case 'h':
            return Format("%02d", Time().tm_hour);
        case 'a': {
            // On the twelve-hour clock 0 and 12 both show as "12", and 13 as "01".
            int nHour = Time().tm_hour % 12;
            return Format("%02d", nHour == 0 ? 12 : nHour);
        }
        case 'm':
            return Format("%02d", Time().tm_min);
        case 's':
            return Format("%02d", Time().tm_sec);
        case 'q':
            return Time().tm_hour < 12 ? "AM" : "PM";
        case 'y':
            // tm_year counts from 1900: 2024 is 124 and gives "24". Adding 100 keeps years before
            // 1900 from going negative: -1 gives 99.
            return Format("%02d", ((Time().tm_year % 100) + 100) % 100);
        case 'c':
            m_bCounterUsed = 1;
            return Format("%d", Counter());
        case 'p':
            m_bCounterUsed = 1;
            // Four digits are a minimum: 7 gives "0007", while 12345 keeps all five.
            return Format("%04d", Counter());
        case 'w':
            return Format("%d", m_values.nImageWidth);
        case 'i':
            return Format("%d", m_values.nImageHeight);
        case 'f':
            return m_values.strOutputPath;
        case 'e':
            return GetFileExtension(m_values.strOutputPath);
        case 'z':
            return GetFileNameOnly(m_values.strOutputPath);
        }
        return {};
    }

    EPatternTable m_table;
    const SPatternValues& m_values;
    IClock& m_clock;
    std::tm m_time{};
    bool m_bHaveTime = false;
    int m_bCounterUsed = 0;
};

std::string BuildPath(const std::string& strDirectory, const std::string& strPattern,
                      EPatternTable table, int bIncludeExtension,
                      const std::string& strFormatExtension, const SPatternValues& values,
                      IClock& clock, int* pbCounterUsed) {
    std::string strPath =
        JoinPath(strDirectory, ExpandPattern(strPattern, table, values, clock, '%', pbCounterUsed));
    if (bIncludeExtension)
        strPath += "." + strFormatExtension;
    return strPath;
}

} // namespace

// Lets CNameMatcher ask the same table as the expander, so both agree on which codes produce text.
bool PatternTableKnows(EPatternTable table, char chCode) {
    return TableKnows(table, chCode);
}

std::string ExpandPattern(const std::string& strPattern, EPatternTable table,
                          const SPatternValues& values, IClock& clock, char chMarker,
                          int* pbCounterUsed) {
    // Cleared first so that the early return for a text without markers also reports an unused
    // counter.
    if (pbCounterUsed)
        *pbCounterUsed = 0;
    if (strPattern.find(chMarker) == std::string::npos)
        return strPattern;
    CExpander expander(table, values, clock);
    std::string strOut = expander.Expand(strPattern, chMarker);
    if (pbCounterUsed)
        *pbCounterUsed = expander.CounterUsed();
    return strOut;
}

std::string BuildOutputName(const std::string& strDirectory, const std::string& strPattern,
                            int bIncludeExtension, const std::string& strFormatExtension,
                            const SPatternValues& values, IClock& clock, int* pbCounterUsed) {
    return BuildPath(strDirectory, strPattern, EPatternTable::OutputName, bIncludeExtension,
                     strFormatExtension, values, clock, pbCounterUsed);
}

std::string BuildThumbnailName(const std::string& strDirectory, const std::string& strPattern,
                               int bIncludeExtension, const std::string& strFormatExtension,
                               const SPatternValues& values, IClock& clock) {
    // Whether the counter was used is not reported for thumbnails.
    return BuildPath(strDirectory, strPattern, EPatternTable::ThumbnailName, bIncludeExtension,
                     strFormatExtension, values, clock, nullptr);
}

std::string ExpandCaptionText(const std::string& strPattern, const SPatternValues& values,
                              IClock& clock) {
    return ExpandPattern(strPattern, EPatternTable::Caption, values, clock);
}

int SubstituteParameters(std::string& strText, char chMarker, const SPatternValues& values,
                         IClock& clock) {
    // The result tells whether a marker was present, not whether the text changed.
    if (strText.find(chMarker) == std::string::npos)
        return 0;
    strText = ExpandPattern(strText, EPatternTable::Parameters, values, clock, chMarker);
    return 1;
}

void IncrementCounter(int& nCounter, int& nPreviousCounter, int nStep, int bWrapImages,
                      int nWrapCount) {
    // Saved before the counter moves, because thumbnail names and parameters still refer to this
    // value.
    nPreviousCounter = nCounter;
    // Unsigned arithmetic, since overflow of a signed int would be undefined.
    uint32_t nNext = static_cast<uint32_t>(nCounter) + static_cast<uint32_t>(nStep);
    // Wrapping keeps the count in 0 to nWrapCount: with a limit of 10, 9 plus 3 gives 12, and 12 -
    // 11 = 1. One subtraction is enough while the step is no larger than nWrapCount + 1.
    if (bWrapImages && nNext > static_cast<uint32_t>(nWrapCount))
        nNext -= static_cast<uint32_t>(nWrapCount) + 1u;
    nCounter = static_cast<int>(nNext);
}

// Measures one UTF-8 character so that skipping an unknown code does not leave half of it in the
// text. nPos must lie inside the string, which the callers check.
size_t PatternCodeLength(const std::string& str, size_t nPos) {
    auto lead = static_cast<unsigned char>(str[nPos]);
    size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    size_t nEnd = nPos + 1;
    // Only real continuation bytes are counted, so a cut-off sequence ends early: 0xC3 followed by
    // 'A' has length 1, and the 'A' is kept.
    while (nEnd < str.size() && nEnd < nPos + n &&
           (static_cast<unsigned char>(str[nEnd]) & 0xC0) == 0x80)
        ++nEnd;
    return nEnd - nPos;
}

std::string FormatPictureTime(const std::tm& local) {
    char text[64];
    const size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
    return std::string(text, n);
}
