// SPDX-License-Identifier: GPL-3.0-or-later
#include "NamePattern.h"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <string>
#include <vector>

namespace {

// A clock whose local time is set by the test, independent of the time zone.
class CLocalTimeClock : public CFakeClock {
public:
    explicit CLocalTimeClock(std::tm time) : m_time(time) {}
    // Hands out the time as it was before the step, so the first read gives exactly the time
    // passed in. The seconds are not carried over: after 59 comes 60.
    std::tm LocalTime() override {
        ++m_nReads;
        std::tm time = m_time;
        // Moves one second per read, so a second read within one name shows.
        ++m_time.tm_sec;
        return time;
    }
    // Lets a test prove how often the time was read, including not at all.
    int Reads() const { return m_nReads; }

private:
    std::tm m_time;
    int m_nReads = 0;
};

// Takes the year and month as people write them and converts them to the offsets of std::tm, years
// since 1900 and months from 0. The day of the year is passed through unchanged and so must
// already count from 0: 1 February is 31.
std::tm MakeTime(int year, int month, int day, int yday, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = year - 1900;
    time.tm_mon = month - 1;
    time.tm_mday = day;
    time.tm_yday = yday;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

// Counter and previous counter differ on purpose, so a 7 or a 6 in a result shows which one was
// used. The path ends in gif, whereas the name builders are given jpg or png, so the two sources
// of an extension can't be confused.
SPatternValues Values() {
    SPatternValues values;
    values.nCounter = 7;
    values.nPreviousCounter = 6;
    values.nImageWidth = 120;
    values.nImageHeight = 80;
    values.strOutputPath = "/img/foo.gif";
    return values;
}

// The order must match the columns of the expected values in the next test, which uses one index
// for both.
constexpr std::array<EPatternTable, 4> kTables = {
    EPatternTable::OutputName, EPatternTable::ThumbnailName, EPatternTable::Caption,
    EPatternTable::Parameters};

// 1 February 2001, 17:45:09.
const std::tm kFeb1 = MakeTime(2001, 2, 1, 31, 17, 45, 9);

TEST(NamePatternTest, EveryCodeInEveryTable) {
    struct SCase {
        const char* pszCode;
        std::array<const char*, 4> expected; // output, thumbnail, caption, parameters
    };
    // An empty string means that the table does not know the code, which then vanishes. %A is 05
    // in the caption because 17 - 12 = 5. For %C, the output name and the caption show the
    // counter, 7, while the thumbnail and the parameters show the previous one, 6.
    const SCase cases[] = {
        {"J", {"032", "032", "032", "032"}},
        {"O", {"02", "02", "02", "02"}},
        {"D", {"01", "01", "01", "01"}},
        {"H", {"17", "17", "17", "17"}},
        {"A", {"", "", "05", ""}},
        {"M", {"45", "45", "45", "45"}},
        {"S", {"09", "09", "09", "09"}},
        {"Q", {"", "", "PM", ""}},
        {"Y", {"01", "01", "01", "01"}},
        {"C", {"7", "6", "7", "6"}},
        {"P", {"0007", "0006", "0007", "0006"}},
        {"W", {"120", "", "", "120"}},
        {"I", {"80", "", "", "80"}},
        {"F", {"", "", "", "/img/foo.gif"}},
        {"E", {"", "", "", "gif"}},
        {"Z", {"", "", "", "foo.gif"}},
    };
    for (const SCase& c : cases) {
        for (size_t t = 0; t < kTables.size(); ++t) {
            // Each code is tried in upper and lower case, and both must give the same text.
            for (char chCase : {'U', 'l'}) {
                std::string strCode = c.pszCode;
                if (chCase == 'l')
                    strCode[0] = static_cast<char>(std::tolower(strCode[0]));
                // A new clock for each expansion, since every read moves the seconds on and a
                // shared one would soon miss the expected 09.
                CLocalTimeClock clock(kFeb1);
                std::string strPattern = "<%" + strCode + ">";
                EXPECT_EQ(ExpandPattern(strPattern, kTables[t], Values(), clock),
                          std::string("<") + c.expected[t] + ">")
                    << "code %" << strCode << " in table " << t;
            }
        }
    }
}

TEST(NamePatternTest, ScanOfMarkersAndUnknownCodes) {
    struct SCase {
        const char* pszPattern;
        const char* pszExpected;
        // Expected to be 1 if the pattern contains %C or %P in either case, which tells the caller
        // to step the counter.
        int bCounterUsed;
    };
    const SCase cases[] = {
        {"capture.jpg", "capture.jpg", 0}, // no marker: used as it stands
        {"a%%b", "ab", 0},                 // no literal percent sign
        {"x%", "x", 0},                    // trailing marker
        {"%", "", 0},
        {"x%Gy", "xy", 0},        // unknown code dropped with its marker
        {"x%\xC3\xA9y", "xy", 0}, // a dropped code takes its whole character
        {"\xC3\xA9%d",
         "\xC3\xA9"
         "01",
         0}, // other text is copied byte for byte
        {"cam%P", "cam0007", 1},
        {"%c-%p", "7-0007", 1},
        {"%H%M%S", "174509", 0},
    };
    for (const SCase& c : cases) {
        CLocalTimeClock clock(kFeb1);
        // Starts at a value the function never reports, so the check also fails if the flag is
        // left unset when no counter code occurs.
        int bCounterUsed = -1;
        EXPECT_EQ(ExpandPattern(c.pszPattern, EPatternTable::OutputName, Values(), clock, '%',
                                &bCounterUsed),
                  c.pszExpected)
            << c.pszPattern;
        EXPECT_EQ(bCounterUsed, c.bCounterUsed) << c.pszPattern;
    }
}

TEST(NamePatternTest, DateAndTimeTexts) {
    struct SCase {
        std::tm time;
        const char* pszPattern;
        const char* pszExpected;
    };
    // On the 12-hour clock both hour 0 and hour 12 are written as 12, and PM begins at 12:00. %J
    // is the stored day plus one: 365 gives 366 on the last day of a leap year, and 0 gives 001.
    const SCase cases[] = {
        {MakeTime(2001, 2, 1, 31, 17, 45, 0), "%A:%M %Q", "05:45 PM"},
        {MakeTime(2001, 2, 1, 31, 0, 10, 0), "%A:%M %Q", "12:10 AM"},
        {MakeTime(2001, 2, 1, 31, 12, 0, 0), "%A:%M %Q", "12:00 PM"},
        {MakeTime(2001, 2, 1, 31, 11, 59, 0), "%A:%M %Q", "11:59 AM"},
        {MakeTime(2001, 2, 1, 31, 13, 5, 0), "%A:%M %Q", "01:05 PM"},
        {MakeTime(2000, 12, 31, 365, 23, 0, 0), "%J %Y %O %D", "366 00 12 31"},
        {MakeTime(1999, 1, 1, 0, 0, 0, 0), "%J %Y %H", "001 99 00"},
    };
    for (const SCase& c : cases) {
        CLocalTimeClock clock(c.time);
        EXPECT_EQ(ExpandCaptionText(c.pszPattern, Values(), clock), c.pszExpected) << c.pszPattern;
    }
}

TEST(NamePatternTest, OneNameReadsTheTimeOnce) {
    // 10:59:59: reading the time per code could give 10:59 and then 11:00:00.
    CLocalTimeClock clock(MakeTime(2001, 2, 1, 31, 10, 59, 59));
    // A second read would return 60 for the seconds, so the final %S shows whether the first
    // reading was reused.
    EXPECT_EQ(ExpandPattern("%H%M%S-%S", EPatternTable::OutputName, Values(), clock), "105959-59");
    EXPECT_EQ(clock.Reads(), 1);
    EXPECT_EQ(ExpandPattern("no codes", EPatternTable::OutputName, Values(), clock), "no codes");
    // Counter 7 followed by width 120 gives "7120". Neither this pattern nor plain text needs the
    // time, so the count of reads stays at 1.
    EXPECT_EQ(ExpandPattern("%C%W", EPatternTable::OutputName, Values(), clock), "7120");
    EXPECT_EQ(clock.Reads(), 1);
}

TEST(NamePatternTest, OutputAndThumbnailPaths) {
    struct SCase {
        const char* pszDirectory;
        const char* pszPattern;
        int bIncludeExtension;
        const char* pszExpected;
        int bCounterUsed;
    };
    // Folder and name are joined by exactly one slash, whether the folder ends with one, the name
    // starts with one or neither does. An empty folder therefore gives a path at the root.
    const SCase cases[] = {
        {"/img", "capture.jpg", 0, "/img/capture.jpg", 0},
        {"/img", "cam%P", 1, "/img/cam0007.jpg", 1},
        {"/img", "capture.jpg", 1, "/img/capture.jpg.jpg", 0}, // extension added regardless
        {"/img/", "x.jpg", 0, "/img/x.jpg", 0},
        {"/img", "/x.jpg", 0, "/img/x.jpg", 0},
        {"", "x.jpg", 0, "/x.jpg", 0},
        {"/img", "%F%W", 0, "/img/120", 0}, // %F is no output-name code
    };
    for (const SCase& c : cases) {
        CLocalTimeClock clock(kFeb1);
        int bCounterUsed = -1;
        EXPECT_EQ(BuildOutputName(c.pszDirectory, c.pszPattern, c.bIncludeExtension, "jpg",
                                  Values(), clock, &bCounterUsed),
                  c.pszExpected)
            << c.pszDirectory << " + " << c.pszPattern;
        EXPECT_EQ(bCounterUsed, c.bCounterUsed) << c.pszPattern;
    }
    CLocalTimeClock clock(kFeb1);
    // %P uses the previous counter, 6, and %W is no thumbnail code, so "t%P_%W" becomes "t0006_"
    // before ".png" is added.
    EXPECT_EQ(BuildThumbnailName("/thumbs", "t%P_%W", 1, "png", Values(), clock),
              "/thumbs/t0006_.png");
    EXPECT_EQ(BuildThumbnailName("/thumbs", "capture_t.jpg", 0, "png", Values(), clock),
              "/thumbs/capture_t.jpg");
}

TEST(NamePatternTest, OneCaptureSharesTheCounter) {
    // The output name steps the counter; the thumbnail and the parameters then
    // show the number the picture got, the caption the next one.
    CLocalTimeClock clock(kFeb1);
    SPatternValues values = Values();
    values.nPreviousCounter = values.nCounter = 7; // as loaded
    int bCounterUsed = 0;
    // Has to run before the counter is stepped, as the name takes the current number, 7. The
    // resulting path is stored in the values because %Z in the parameters is derived from it.
    values.strOutputPath = BuildOutputName("/img", "cam%P", 1, "jpg", values, clock, &bCounterUsed);
    ASSERT_EQ(values.strOutputPath, "/img/cam0007.jpg");
    ASSERT_TRUE(bCounterUsed);
    // A step of 1 without wrapping: the counter goes from 7 to 8, and the previous counter keeps
    // the 7 that the picture was named with.
    IncrementCounter(values.nCounter, values.nPreviousCounter, 1, 0, 0);
    EXPECT_EQ(values.nCounter, 8);
    EXPECT_EQ(values.nPreviousCounter, 7);
    // No extension is asked for and the pattern has none, so the name ends after the number.
    EXPECT_EQ(BuildThumbnailName("/img", "t%P", 0, "jpg", values, clock), "/img/t0007");
    EXPECT_EQ(ExpandCaptionText("No. %C", values, clock), "No. 8");
    std::string strUrl = "http://127.0.0.1/up?n=%C&f=%Z";
    // The text is changed in place, and the result 1 says that something was replaced.
    EXPECT_EQ(SubstituteParameters(strUrl, '%', values, clock), 1);
    EXPECT_EQ(strUrl, "http://127.0.0.1/up?n=7&f=cam0007.jpg");
}

TEST(NamePatternTest, WrappingCounterNames) {
    CLocalTimeClock clock(kFeb1);
    SPatternValues values;
    std::vector<std::string> names;
    for (int i = 0; i < 4; ++i) {
        int bCounterUsed = 0;
        names.push_back(BuildOutputName("/img", "%C.jpg", 0, "jpg", values, clock, &bCounterUsed));
        // The counter moves only when the name used it. With a wrap count of 2 the number 2 itself
        // is still used, and the step after it returns to 0.
        if (bCounterUsed)
            IncrementCounter(values.nCounter, values.nPreviousCounter, 1, 1, 2);
    }
    EXPECT_EQ(names,
              (std::vector<std::string>{"/img/0.jpg", "/img/1.jpg", "/img/2.jpg", "/img/0.jpg"}));
}

TEST(NamePatternTest, CounterSteps) {
    struct SCase {
        const char* pszDescription;
        int nStart;
        int bWrap;
        int nWrapCount;
        std::vector<int> expected; // after each step
    };
    // The numbers fit one rule: add the step, and if the sum is above the wrap count, subtract the
    // wrap count plus one. From 10 with wrap count 2 that is 11 - 3 = 8, then 6, 4, 2, then 3 - 3
    // = 0, and then 1. With wrap count 0 each step gives 1 - 1 = 0.
    const SCase cases[] = {
        {"wrap count 5", 0, 1, 5, {1, 2, 3, 4, 5, 0, 1}},
        {"wrap count 0 stays at 0", 0, 1, 0, {0, 0, 0}},
        {"start above the wrap count comes down step by step", 10, 1, 2, {8, 6, 4, 2, 0, 1}},
        {"no wrapping grows", 41, 0, 2, {42, 43, 44}},
        {"no wrapping wraps at 32 bits", 2147483647, 0, 0, {-2147483647 - 1, -2147483647}},
    };
    for (const SCase& c : cases) {
        int nCounter = c.nStart;
        int nPrevious = c.nStart;
        std::vector<int> seen;
        for (size_t i = 0; i < c.expected.size(); ++i) {
            int nBefore = nCounter;
            IncrementCounter(nCounter, nPrevious, 1, c.bWrap, c.nWrapCount);
            // The previous counter takes the value from before the step, also when the step wraps.
            EXPECT_EQ(nPrevious, nBefore) << c.pszDescription;
            seen.push_back(nCounter);
        }
        EXPECT_EQ(seen, c.expected) << c.pszDescription;
    }
}

TEST(NamePatternTest, SubstituteParameters) {
    struct SCase {
        const char* pszText;
        char chMarker;
        // The result is 1 when a marker was found, even if it only disappears: "100%" gives 1 and
        // loses its last character. Text without the marker gives 0 and stays as it was.
        int nResult;
        const char* pszExpected;
    };
    const SCase cases[] = {
        {"file=%F&w=%W", '%', 1, "file=/img/foo.gif&w=120"},
        {"%Z %E %I", '%', 1, "foo.gif gif 80"},
        {"%A%Q", '%', 1, ""}, // caption-only codes vanish
        {"no codes here", '%', 0, "no codes here"},
        {"a$Zb%Z", '$', 1, "afoo.gifb%Z"}, // another marker leaves '%' alone
        {"100%", '%', 1, "100"},
    };
    for (const SCase& c : cases) {
        CLocalTimeClock clock(kFeb1);
        // A fresh copy for each case, because the function rewrites its argument.
        std::string strText = c.pszText;
        EXPECT_EQ(SubstituteParameters(strText, c.chMarker, Values(), clock), c.nResult)
            << c.pszText;
        EXPECT_EQ(strText, c.pszExpected) << c.pszText;
    }
}

} // namespace
