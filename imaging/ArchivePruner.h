// SPDX-License-Identifier: GPL-3.0-or-later
// Keeps the picture archive in bounds: after each stored picture, the
// pictures older than Keep Days (Naming), or beyond the newest Keep Count,
// are removed from the output directory, and likewise the thumbnails from
// the thumbnail directory. Only files whose names the current pattern can
// produce are candidates; everything else in the directories stays.
#pragma once

#include "Clock.h"
#include "NameMatcher.h"

#include <ctime>
#include <functional>
#include <set>
#include <string>

class CSettings;

struct SPruneResult {
    int nRemoved = 0;
    int nFailed = 0; // candidates that could not be removed
};

// One directory: the regular files below strDirectory whose relative paths
// the matcher accepts, newest first (modification time, then name), lose
// those beyond nKeepCount and those modified more than nKeepDays days
// before now (0 disables either bound). Paths in keep are never removed.
// A subdirectory the pattern makes that is left holding nothing but the
// info file strInfoFileName (a plain name) goes with it.
SPruneResult PruneDirectory(const std::string& strDirectory, const CNameMatcher& matcher,
                            int nKeepDays, int nKeepCount, time_t now,
                            const std::set<std::string>& keep,
                            const std::string& strInfoFileName = {});

class CArchivePruner {
public:
    using StatusSink = std::function<void(const std::string&)>;
    explicit CArchivePruner(IClock& clock) : m_clock(clock) {}

    // After a stored picture (strStoredPath, never removed): both
    // directories. What was removed is counted; the count goes out as one
    // status line at most once a day.
    void Prune(const CSettings& settings, const std::string& strStoredPath,
               const StatusSink& status);

private:
    IClock& m_clock;
    time_t m_tLastReport = 0;
    bool m_bReported = false;
    int m_nPictures = 0;
    int m_nThumbnails = 0;
    int m_nFailed = 0;
};
