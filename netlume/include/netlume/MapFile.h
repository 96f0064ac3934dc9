// SPDX-License-Identifier: MIT
// Server-side image map files and the map configuration ("imagemap.cnf"),
// read from any stream, and the region tests. No file system or socket here,
// so the readers can be tested and fuzzed on plain text.
#pragma once

#include "netlume/Export.h"

#include <cstdio>
#include <string>
#include <vector>

struct SMapPoint {
    int x = 0;
    int y = 0;
};

// One line of a map file: keyword, target URL and coordinate pairs.
struct SMapLine {
    std::string strKeyword;
    std::string strUrl;
    std::vector<SMapPoint> points;
    bool bMissingY = false; // an x without digits for its y
};

class CMapFile {
public:
    // Pairs of a line that are used; further pairs are ignored.
    static constexpr size_t kMaxPairs = 100;
    // Characters of a line that are kept; the rest of a longer line is skipped.
    static constexpr size_t kMaxLineKept = 65536;

    enum OUTCOME {
        MAP_REDIRECT,   // strUrl is the target
        MAP_NO_DEFAULT, // nothing matched and there is no default
        MAP_NO_Y,       // a line has an x without a y
    };
    struct SResult {
        OUTCOME eOutcome = MAP_NO_DEFAULT;
        std::string strUrl;
    };

    // Splits one line (without its line feed).
    static SMapLine ParseLine(const std::string& strLine);
    // Reads the map line by line and finds the target of the click (x, y):
    // the first region that contains it, else the nearest point, else the
    // default.
    static SResult Resolve(std::FILE* pFile, int x, int y);
    static SResult Resolve(const std::string& strText, int x, int y);

    // Whether a region line contains the click; "point", "default" and
    // unknown keywords never do, nor a line with too few pairs.
    static bool Contains(const SMapLine& line, int x, int y);
    // Crossing-number test on the vertices, in signed integer arithmetic.
    static bool PointInPolygon(const std::vector<SMapPoint>& vertices, int tx, int ty);

    // One line of a stream without its line feed, at most kMaxLineKept
    // characters kept; false at the end of the stream.
    static bool ReadLine(std::FILE* pFile, std::string& strLine);
};

class CMapConfig {
public:
    // Splits a configuration line into map name and map file name; false for
    // a comment.
    static bool ParseLine(const std::string& strLine, std::string& strName, std::string& strFile);
    // The map file name of the first line naming strName (case counts);
    // false when there is none.
    static bool FindMapFile(std::FILE* pFile, const std::string& strName, std::string& strFile);
    static bool FindMapFile(const std::string& strText, const std::string& strName,
                            std::string& strFile);
};
