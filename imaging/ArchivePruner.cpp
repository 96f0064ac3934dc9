// SPDX-License-Identifier: GPL-3.0-or-later
#include "ArchivePruner.h"

#include "Settings.h"

#include <algorithm>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr time_t kDay = 24 * 60 * 60;

struct SCandidate {
    fs::path path;
    time_t mtime;
    long nsec; // orders pictures stored within one second
};

// Paths are compared as text after this: "pics/./a.jpg" and "pics//a.jpg" both become
// "pics/a.jpg". The disk is not consulted, so a relative and an absolute spelling of one file stay
// different.
std::string Normal(const std::string& strPath) {
    return fs::path(strPath).lexically_normal().string();
}

// Removes the pattern's own subdirectory once nothing but the info file is
// left in it, then its parents up to (not including) the root.
void RemoveEmptied(const fs::path& root, fs::path dir, const std::string& strInfoFileName) {
    std::error_code ec;
    // A relative path that begins with ".." lies outside the root, which stops the climb even if
    // the parents never equal root exactly.
    while (dir != root && dir.lexically_relative(root).native().rfind("..", 0) != 0) {
        bool onlyInfo = true;
        for (const auto& entry : fs::directory_iterator(dir, ec)) {
            if (strInfoFileName.empty() || entry.path().filename() != strInfoFileName) {
                onlyInfo = false;
                break;
            }
        }
        // A directory that cannot be listed yields no entries and so looks empty; the error has to
        // be checked before anything is deleted.
        if (ec || !onlyInfo)
            return;
        // The info file goes first because fs::remove deletes a directory only when it is empty.
        // If this fails, the removal below fails too and ends the climb.
        if (!strInfoFileName.empty())
            fs::remove(dir / strInfoFileName, ec);
        if (!fs::remove(dir, ec) || ec)
            return;
        dir = dir.parent_path();
    }
}

} // namespace

SPruneResult PruneDirectory(const std::string& strDirectory, const CNameMatcher& matcher,
                            int nKeepDays, int nKeepCount, time_t now,
                            const std::set<std::string>& keep, const std::string& strInfoFileName) {
    SPruneResult result;
    if (!matcher.IsUsable() || (nKeepDays <= 0 && nKeepCount <= 0) || strDirectory.empty())
        return result;
    const fs::path root = fs::path(strDirectory).lexically_normal();
    std::set<std::string> kept;
    for (const std::string& path : keep)
        kept.insert(Normal(path));

    std::vector<SCandidate> candidates;
    std::error_code ec;
    // Symbolic links are neither followed nor removed.
    fs::recursive_directory_iterator it(root, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Entries directly in the root have depth 0. With a matcher depth of 2, directories there
        // are entered, but those one level further down are not.
        if (it.depth() + 1 >= matcher.Depth())
            it.disable_recursion_pending();
        struct stat st {};
        // lstat describes a link itself rather than its target, so a link fails the regular file
        // test.
        if (lstat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode))
            continue;
        if (!matcher.Matches(it->path().lexically_relative(root).generic_string()))
            continue;
        candidates.push_back({it->path(), st.st_mtim.tv_sec, st.st_mtim.tv_nsec});
    }
    // Newest first, so an index equals the number of newer pictures. The path settles equal times,
    // which keeps the order the same from run to run.
    std::sort(candidates.begin(), candidates.end(), [](const SCandidate& a, const SCandidate& b) {
        if (a.mtime != b.mtime)
            return a.mtime > b.mtime;
        return a.nsec != b.nsec ? a.nsec > b.nsec : a.path > b.path;
    });

    std::set<fs::path> emptied;
    for (size_t i = 0; i < candidates.size(); ++i) {
        // With a count of 3, indexes 0 to 2 stay and 3 onward go.
        const bool beyondCount = nKeepCount > 0 && i >= static_cast<size_t>(nKeepCount);
        // The bound is strict: with one day and now at 100000, a time of 13600 stays and 13599
        // goes.
        const bool tooOld =
            nKeepDays > 0 && candidates[i].mtime < now - static_cast<time_t>(nKeepDays) * kDay;
        if (!beyondCount && !tooOld)
            continue;
        // A kept path is skipped only here, after sorting, so it still takes up one place of
        // nKeepCount.
        if (kept.count(candidates[i].path.lexically_normal().string()))
            continue;
        // A file that vanished since the walk makes remove return false without an error, and
        // counts as failed.
        if (fs::remove(candidates[i].path, ec) && !ec) {
            ++result.nRemoved;
            emptied.insert(candidates[i].path.parent_path());
        } else {
            ++result.nFailed;
        }
    }
    if (matcher.Depth() > 1) {
        for (const fs::path& dir : emptied)
            RemoveEmptied(root, dir, strInfoFileName);
    }
    return result;
}

void CArchivePruner::Prune(const CSettings& settings, const std::string& strStoredPath,
                           const StatusSink& status) {
    const int days = settings.m_nKeepDays;
    const int count = settings.m_nKeepCount;
    if (days <= 0 && count <= 0)
        return;
    const time_t now = m_clock.Now();
    const std::string ext = settings.GetFormatExtension();
    // The info file is named relative to the picture's directory (a name
    // with a directory of its own is never removed here).
    const std::string& info = settings.m_strInfoFileName;
    const std::string infoName =
        settings.m_bWriteInfoFile && info.find_first_of("/\\:") == std::string::npos ? info : "";
    // Protects the new picture even if its modification time makes it look old.
    const std::set<std::string> keep{strStoredPath};

    CNameMatcher pictures(settings.m_strFileName, EPatternTable::OutputName,
                          settings.m_bIncludeExtension, ext);
    SPruneResult removed =
        PruneDirectory(settings.m_strDirectory, pictures, days, count, now, keep, infoName);
    m_nPictures += removed.nRemoved;
    m_nFailed += removed.nFailed;
    if (settings.m_bThumbnailGenerate) {
        CNameMatcher thumbnails(settings.m_strThumbnailFileName, EPatternTable::ThumbnailName,
                                settings.m_bThumbnailExtension, ext);
        // No info file name is passed, so only completely empty thumbnail subdirectories are
        // removed.
        SPruneResult thumbs =
            PruneDirectory(settings.m_strThumbnailDirectory, thumbnails, days, count, now, keep);
        m_nThumbnails += thumbs.nRemoved;
        m_nFailed += thumbs.nFailed;
    }

    // Returning here leaves the counters standing, so they add up across calls: 2 removed now and
    // 3 later are reported as 5. m_bReported lets the first report out without waiting a day.
    if (m_nPictures + m_nThumbnails + m_nFailed == 0 || (m_bReported && now - m_tLastReport < kDay))
        return;
    std::string line = "Archive: removed " + std::to_string(m_nPictures) + " old picture" +
                       (m_nPictures == 1 ? "" : "s") + " and " + std::to_string(m_nThumbnails) +
                       " thumbnail" + (m_nThumbnails == 1 ? "" : "s");
    if (m_nFailed)
        line += "; " + std::to_string(m_nFailed) + " could not be removed";
    line += " (Keep Days " + std::to_string(days) + ", Keep Count " + std::to_string(count) + ").";
    if (status)
        status(line);
    // Runs even without a status sink, so the counts are cleared and the day starts either way.
    m_bReported = true;
    m_tLastReport = now;
    m_nPictures = m_nThumbnails = m_nFailed = 0;
}
