// SPDX-License-Identifier: GPL-3.0-or-later
#include "ClockSync.h"

#include "HttpRequest.h"
#include "StringTokenizer.h"

#include <cctype>
#include <cerrno>
#include <strings.h>
#include <utility>

namespace {

// Reads the time from a web page's text and sets the clock with it, or lists the page's time lines
// for display. FetchPage supplies the text, ReadTimePage picks out and parses one line, and
// SyncClockFromResponse passes the parsed time to the setter. The outcome travels as an
// SClockSyncResult, which ClockSyncMessage turns into the user's text. The functions that take a
// page instead of a URL do the same work without the network.
const char kNoTimeText[] = "Unable to retrieve time information from specified URL";

// A position after the start: found, and not at 0.
bool OccursAfterStart(const std::string& strLine, const char* pszWhat) {
    // Only the first occurrence counts: a line that begins with ':' fails even if another ':'
    // follows.
    size_t nPos = strLine.find(pszWhat);
    return nPos != std::string::npos && nPos > 0;
}

std::string TrimLeadingSpace(const std::string& strLine) {
    size_t nPos = 0;
    // The cast matters because isspace is undefined for negative char values, which bytes above
    // 127 can be.
    while (nPos < strLine.size() && std::isspace(static_cast<unsigned char>(strLine[nPos])))
        ++nPos;
    return strLine.substr(nPos);
}

// 1..12 for a three-letter month name in any case, else 0.
int MonthNumber(const std::string& strToken) {
    static const char* const kMonths[12] = {"jan", "feb", "mar", "apr", "may", "jun",
                                            "jul", "aug", "sep", "oct", "nov", "dec"};
    for (int i = 0; i < 12; ++i) {
        if (strcasecmp(strToken.c_str(), kMonths[i]) == 0)
            return i + 1;
    }
    return 0;
}

// The time page's month: a name that is none of the twelve reads as January.
int MonthFromName(const std::string& strToken) {
    const int nMonth = MonthNumber(strToken);
    return nMonth != 0 ? nMonth : 1;
}

// The token's leading decimal digits; false when it starts with none.
// Saturates well above any field's range, so that a flood of digits reads
// as an impossible value instead of overflowing.
bool LeadingNumber(const std::string& strToken, int* pnValue) {
    if (strToken.empty() || strToken[0] < '0' || strToken[0] > '9')
        return false;
    int nValue = 0;
    for (char ch : strToken) {
        if (ch < '0' || ch > '9')
            break;
        // Nine digits still fit, up to 999999999. A tenth makes the value 1000000000, and further
        // digits keep it there.
        nValue = nValue >= 100000000 ? 1000000000 : nValue * 10 + (ch - '0');
    }
    *pnValue = nValue;
    return true;
}

struct SFetched {
    std::string strPage;
    std::string strDate; // the answer's Date header
};

SFetched FetchPage(const std::string& strUrl) {
    CHttpRequest request;
    request.Get(strUrl, 0, "");
    return {request.GetResponse(), request.GetResponseHeader("Date")};
}

} // namespace

EClockSync ReadTimePage(const std::string& strPage, SSystemTime* pTime) {
    if (strPage.empty())
        return EClockSync::NoAnswer;
    CStringTokenizer lines(strPage);
    for (int i = 0; i < lines.GetCount(); ++i) {
        const std::string& strLine = lines.GetToken(i);
        if (!OccursAfterStart(strLine, ":") || strLine.find("Time") == 0 ||
            !OccursAfterStart(strLine, "Universal"))
            continue;
        // "Thu Jul 17 2025 14:05:09 Universal" splits into Thu, Jul, 17, 2025, 14, 05, 09 and
        // Universal. Word 0 is skipped and words 1 to 6 are read.
        CStringTokenizer words(TrimLeadingSpace(strLine), " .,:\t\n");
        // The first matching line decides: when it is too short, later lines are not tried.
        if (words.GetCount() < 7)
            return EClockSync::Unreadable;
        // Filled locally so that *pTime stays untouched when a number cannot be read. Milliseconds
        // and day of week remain 0.
        SSystemTime st;
        st.nMonth = MonthFromName(words.GetToken(1));
        // Only the presence of digits is checked here. An hour of 25 passes, and the setter's own
        // date check then refuses it.
        if (!LeadingNumber(words.GetToken(2), &st.nDay) ||
            !LeadingNumber(words.GetToken(3), &st.nYear) ||
            !LeadingNumber(words.GetToken(4), &st.nHour) ||
            !LeadingNumber(words.GetToken(5), &st.nMinute) ||
            !LeadingNumber(words.GetToken(6), &st.nSecond))
            return EClockSync::Unreadable;
        *pTime = st;
        return EClockSync::Updated;
    }
    return EClockSync::NoTimeLine;
}

EClockSync ReadDateHeader(const std::string& strDate, SSystemTime* pTime) {
    if (strDate.empty())
        return EClockSync::NoAnswer;
    // Weekday, day, month, year, hour, minute, second, "GMT".
    CStringTokenizer words(strDate, " ,:\t");
    if (words.GetCount() != 8 || words.GetToken(7) != "GMT" || MonthNumber(words.GetToken(2)) == 0)
        return EClockSync::Unreadable;
    SSystemTime st;
    st.nMonth = MonthNumber(words.GetToken(2));
    for (const auto& [nIndex, pnField] : {std::pair{1, &st.nDay}, std::pair{3, &st.nYear},
                                         std::pair{4, &st.nHour}, std::pair{5, &st.nMinute},
                                         std::pair{6, &st.nSecond}}) {
        const std::string& strWord = words.GetToken(nIndex);
        if (strWord.find_first_not_of("0123456789") != std::string::npos ||
            !LeadingNumber(strWord, pnField))
            return EClockSync::Unreadable;
    }
    *pTime = st;
    return EClockSync::Updated;
}

int SyncClockFromResponse(const std::string& strPage, IClockSetter& setter,
                          SClockSyncResult* pResult, const std::string& strDate) {
    SClockSyncResult result;
    result.eResult = ReadTimePage(strPage, &result.time);
    // A page of the other kind: the time the server sent it. An empty answer
    // stays a failure, whatever came with it.
    if (result.eResult == EClockSync::NoTimeLine && !strDate.empty())
        result.eResult = ReadDateHeader(strDate, &result.time);
    if (result.eResult == EClockSync::Updated && !setter.SetSystemTime(result.time, &result.nError))
        result.eResult = EClockSync::Refused;
    if (pResult)
        *pResult = result;
    return result.eResult == EClockSync::Updated ? 1 : 0;
}

int SyncClockFromTimePage(const std::string& strUrl) {
    return SyncClockFromTimePage(strUrl, SystemClockSetter());
}

int SyncClockFromTimePage(const std::string& strUrl, IClockSetter& setter,
                          SClockSyncResult* pResult) {
    const SFetched fetched = FetchPage(strUrl);
    return SyncClockFromResponse(fetched.strPage, setter, pResult, fetched.strDate);
}

std::string GetTimePageLines(const std::string& strPage) {
    std::string strResult;
    CStringTokenizer lines(strPage);
    for (int i = 0; i < lines.GetCount(); ++i) {
        const std::string& strLine = lines.GetToken(i);
        // Unlike ReadTimePage, this does not ask for "Universal", so lines for other time zones
        // are listed too.
        if (!OccursAfterStart(strLine, ":") || !OccursAfterStart(strLine, "Time"))
            continue;
        // Without '.', ',' and ':' as separators a clock time stays one word. "x Jul. 17, 14:05:09
        // Universal Time" has the six words needed and yields "Jul. 17, 14:05:09 Universal Time".
        CStringTokenizer words(TrimLeadingSpace(strLine), " \t\n");
        if (words.GetCount() < 6)
            continue;
        for (int w = 1; w <= 5; ++w) {
            strResult += words.GetToken(w);
            strResult += w < 5 ? ' ' : '\n';
        }
    }
    return strResult;
}

SUserMessage TestTimePageResponse(const std::string& strPage, const std::string& strDate) {
    if (strPage.empty())
        return {kNoTimeText, "Failure", EMessageIcon::Exclamation};
    std::string strLines = GetTimePageLines(strPage);
    if (strLines.empty() && !strDate.empty())
        strLines = "Date: " + strDate + "\n";
    return {strLines, "Results From Naval Observatory", EMessageIcon::None};
}

SUserMessage TestTimePage(const std::string& strUrl) {
    const SFetched fetched = FetchPage(strUrl);
    return TestTimePageResponse(fetched.strPage, fetched.strDate);
}

SUserMessage ClockSyncMessage(const SClockSyncResult& result) {
    switch (result.eResult) {
    case EClockSync::Updated:
        return {"Your computer's clock was updated.", "System Time Updated", EMessageIcon::None};
    case EClockSync::NoAnswer:
        return {kNoTimeText, "Error", EMessageIcon::Information};
    case EClockSync::NoTimeLine:
        return {"The page at the specified URL holds no Universal Time line", "Error",
                EMessageIcon::Information};
    case EClockSync::Unreadable:
        return {"The Universal Time line of the page at the specified URL could not be read",
                "Error", EMessageIcon::Information};
    case EClockSync::Refused:
        break;
    }
    // Reached for Refused. EINVAL replaces an error number of 0, whose system text would speak of
    // success.
    return {SystemErrorText(result.nError != 0 ? result.nError : EINVAL), "Error",
            EMessageIcon::Information};
}

SUserMessage GetAndSetClock(const std::string& strUrl, IClockSetter& setter) {
    SClockSyncResult result;
    SyncClockFromTimePage(strUrl, setter, &result);
    return ClockSyncMessage(result);
}
