// SPDX-License-Identifier: GPL-3.0-or-later
// The size a camera offers that comes nearest to the one asked for, by the
// sum of the differences in width and height.
#pragma once

#include "CaptureSource.h"

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <utility>

inline int64_t SizeDistance(std::pair<int32_t, int32_t> a, std::pair<int32_t, int32_t> b) {
    return std::abs(int64_t{a.first} - b.first) + std::abs(int64_t{a.second} - b.second);
}

// The first of the nearest sizes in the list; the size asked for when the
// list is empty.
inline std::pair<int32_t, int32_t> NearestSize(const SizeList& sizes, int32_t width,
                                               int32_t height) {
    std::pair<int32_t, int32_t> best{width, height};
    int64_t bestScore = std::numeric_limits<int64_t>::max();
    for (const auto& s : sizes) {
        const int64_t score = SizeDistance(s, {width, height});
        if (score < bestScore) {
            bestScore = score;
            best = s;
        }
    }
    return best;
}
