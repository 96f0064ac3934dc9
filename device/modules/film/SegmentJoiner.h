// SPDX-License-Identifier: GPL-3.0-or-later
// Reads segments back as packets, without decoding: what a segment holds,
// and the segments of one film remuxed into one MP4 whose times run on from
// one segment to the next. A segment cut short ends at its last whole
// packet; its key frames start whole fragments, so nothing after a cut
// refers to what was lost.
#pragma once

#include "FilmModule.h"

class CSegmentJoiner {
public:
    static bool Probe(const std::string& strPath, SSegmentInfo& info, std::string& strError);
    static bool Join(const std::vector<std::string>& parts, const std::string& strPath,
                     std::string& strError);
};
