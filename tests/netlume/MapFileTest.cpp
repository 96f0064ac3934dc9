// SPDX-License-Identifier: MIT
// The map file and map configuration readers and the region tests, on text.
#include "netlume/MapFile.h"

#include <climits>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace {
using Pairs = std::vector<std::pair<int, int>>;

// Turns the points into standard pairs, so that EXPECT_EQ can compare and print whole lists.
Pairs PairsOf(const SMapLine& line) {
    Pairs pairs;
    for (const SMapPoint& p : line.points)
        pairs.emplace_back(p.x, p.y);
    return pairs;
}
} // namespace

TEST(MapFile, LinesSplitIntoKeywordUrlAndPairs) {
    struct SCase {
        const char* pLine;
        const char* pKeyword;
        const char* pUrl;
        Pairs pairs;
        // Set when a line ends after an x without its y, as in "1,2 3". Text that cannot start a
        // number, such as "x,4", also ends the pairs but does not set it.
        bool bMissingY;
    };
    // Blanks, tabs and commas in any mix separate numbers, so "1 , 2,,3\t4" is 1,2 and 3,4. A
    // minus sign ends the pairs, which leaves "-5,5" with none. A line that starts with blanks has
    // an empty keyword, and its first word is taken as the URL. A number too large for an int is
    // held at INT_MAX, and a trailing carriage return is not part of the last number.
    const SCase cases[] = {
        {"rect /a.htm 1,2 3,4", "rect", "/a.htm", {{1, 2}, {3, 4}}, false},
        {"poly\t/b.htm  1 , 2,,3\t4", "poly", "/b.htm", {{1, 2}, {3, 4}}, false},
        {"point /c.htm -5,5", "point", "/c.htm", {}, false},
        {"rect /d.htm 1,2 3", "rect", "/d.htm", {{1, 2}}, true},
        {"rect /e.htm 1,2 x,4", "rect", "/e.htm", {{1, 2}}, false},
        {"  /f.htm 7,8", "", "/f.htm", {{7, 8}}, false},
        {"default", "default", "", {}, false},
        {"", "", "", {}, false},
        {"circle /g.htm 99999999999,3", "circle", "/g.htm", {{INT_MAX, 3}}, false},
        {"rect /h.htm 1,2 3,4\r", "rect", "/h.htm", {{1, 2}, {3, 4}}, false},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pLine);
        const SMapLine line = CMapFile::ParseLine(c.pLine);
        EXPECT_EQ(line.strKeyword, c.pKeyword);
        EXPECT_EQ(line.strUrl, c.pUrl);
        EXPECT_EQ(PairsOf(line), c.pairs);
        EXPECT_EQ(line.bMissingY, c.bMissingY);
    }
}

TEST(MapFile, AtMostOneHundredPairsAreUsed) {
    std::string text = "poly /p.htm";
    for (int i = 0; i < 150; ++i)
        text += " " + std::to_string(i) + "," + std::to_string(i);
    text += " 7"; // beyond the used pairs: no missing-y error
    const SMapLine line = CMapFile::ParseLine(text);
    // The pairs are 0,0 to 149,149, so a last kept x of 99 means that the first hundred stay and
    // the rest are dropped. The ASSERT ends the test on a wrong size, before back() could be
    // called on an empty list.
    ASSERT_EQ(line.points.size(), CMapFile::kMaxPairs);
    EXPECT_EQ(line.points.back().x, 99);
    EXPECT_FALSE(line.bMissingY);
}

// A point is inside when a ray from it crosses the outline an odd number of times. To the right of
// 50,80 the ray meets the edges at x 60 and x 100, which is even, so the notch is outside. From
// 50,20 it meets only the edge at x 100, so the base is inside.
TEST(MapFile, CrossingNumberTest) {
    // A U shape: the notch between x 40 and 60 above y 40 is outside.
    const std::vector<SMapPoint> u = {{0, 0},   {100, 0}, {100, 100}, {60, 100},
                                      {60, 40}, {40, 40}, {40, 100},  {0, 100}};
    // Arithmetic on these corners does not fit in 32 bits: the distance from x -1 to the right
    // edge is already INT_MAX + 1, and products of two sides are far larger. The last two cases
    // fail if the calculation wraps.
    const int big = INT_MAX;
    const std::vector<SMapPoint> huge = {{0, 0}, {big, 0}, {big, big}, {0, big}};
    struct SCase {
        const char* pWhat;
        const std::vector<SMapPoint>* pPolygon;
        int x, y;
        bool bInside;
    };
    const std::vector<SMapPoint> one = {{5, 5}};
    const std::vector<SMapPoint> two = {{0, 0}, {10, 10}};
    // The rows level with a vertex fix how ties are counted: 50,40 lies on the floor of the notch
    // and counts as inside. Fewer than three vertices enclose nothing, so even a point lying on
    // the single vertex or on the segment is outside.
    const SCase cases[] = {
        {"left arm", &u, 20, 80, true},
        {"right arm", &u, 80, 80, true},
        {"base", &u, 50, 20, true},
        {"notch", &u, 50, 80, false},
        {"left of it", &u, -10, 50, false},
        {"right of it", &u, 110, 50, false},
        {"above it", &u, 20, 120, false},
        {"level with a vertex, inside", &u, 20, 40, true},
        {"level with a vertex, in the notch", &u, 50, 40, true},
        {"one vertex", &one, 5, 5, false},
        {"two vertices", &two, 5, 5, false},
        {"coordinates at the 32-bit limit", &huge, big - 1, 1, true},
        {"beyond them", &huge, -1, 1, false},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(CMapFile::PointInPolygon(*c.pPolygon, c.x, c.y), c.bInside) << c.pWhat;
}

TEST(MapFile, ResolveRules) {
    struct SCase {
        const char* pWhat;
        const char* pMap;
        int x, y;
        CMapFile::OUTCOME eOutcome;
        const char* pUrl;
    };
    // A matching region decides at once, in line order, while points and defaults count only if no
    // region matches. The circle line gives the centre and a point on the edge: 10,10 and 20,10
    // make a radius of 10, and 10,20 is exactly that far away. For the nearest point, 7,0 is 7
    // from /p and 3 from /q. With the lone x in the second line, 50,50 misses /a and runs into the
    // error, while 5,5 is answered by /a first.
    const SCase cases[] = {
        {"first region wins", "rect /a 0,0 10,10\ncircle /b 5,5 6,5\n", 5, 5,
         CMapFile::MAP_REDIRECT, "/a"},
        {"comment lines are skipped", "#rect /a 0,0 10,10\nrect /b 0,0 10,10\n", 5, 5,
         CMapFile::MAP_REDIRECT, "/b"},
        {"circle edge counts", "circle /c 10,10 20,10\n", 10, 20, CMapFile::MAP_REDIRECT, "/c"},
        {"nearest point", "point /p 0,0\npoint /q 10,0\n", 7, 0, CMapFile::MAP_REDIRECT, "/q"},
        {"region before point", "point /p 5,5\nrect /r 0,0 10,10\n", 5, 5, CMapFile::MAP_REDIRECT,
         "/r"},
        {"default before a point is replaced", "default /d\npoint /p 100,100\n", 0, 0,
         CMapFile::MAP_REDIRECT, "/p"},
        {"default after a point is ignored", "point /p 100,100\ndefault /d\n", 0, 0,
         CMapFile::MAP_REDIRECT, "/p"},
        {"point without a pair is no point", "point /p\ndefault /d\n", 0, 0, CMapFile::MAP_REDIRECT,
         "/d"},
        {"missing y ends the reading", "rect /a 0,0 10,10\nrect /b 1\n", 50, 50, CMapFile::MAP_NO_Y,
         ""},
        {"missing y after a match is not read", "rect /a 0,0 10,10\nrect /b 1\n", 5, 5,
         CMapFile::MAP_REDIRECT, "/a"},
        {"nothing matches", "rect /a 0,0 10,10\n", 50, 50, CMapFile::MAP_NO_DEFAULT, ""},
        {"empty map", "", 0, 0, CMapFile::MAP_NO_DEFAULT, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pWhat);
        const CMapFile::SResult r = CMapFile::Resolve(std::string(c.pMap), c.x, c.y);
        EXPECT_EQ(r.eOutcome, c.eOutcome);
        // Outcomes other than MAP_REDIRECT leave the URL empty.
        EXPECT_EQ(r.strUrl, c.pUrl);
    }
}

TEST(MapConfig, NamesAndFiles) {
    // The first line with the name wins, so nav gives nav.map and not second.map. Any run of
    // blanks, tabs and colons separates name and file, and words after the file are ignored. Names
    // are compared with case, and a comment line supplies no name, neither "#" nor the word after
    // it.
    const char kConfig[] = "# comment nav other.map\n"
                           "nav : nav.map\n"
                           "tight:tight.map trailing words\n"
                           "tabbed\t:: \ttabbed.map\n"
                           "nav second.map\n"
                           "  indented.map\n";
    struct SCase {
        const char* pName;
        bool bFound;
        const char* pFile;
    };
    const SCase cases[] = {
        {"nav", true, "nav.map"},
        {"tight", true, "tight.map"},
        {"tabbed", true, "tabbed.map"},
        {"NAV", false, ""},
        {"#", false, ""},
        {"comment", false, ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        // A fresh string for each row shows that a failed lookup leaves the file name empty.
        std::string file;
        EXPECT_EQ(CMapConfig::FindMapFile(std::string(kConfig), c.pName, file), c.bFound);
        EXPECT_EQ(file, c.pFile);
    }
}
