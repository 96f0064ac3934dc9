// SPDX-License-Identifier: GPL-3.0-or-later
#include "TimelapseRun.h"

#include "Lead.h"
#include "NameMatcher.h"
#include "PictovaApp.h"
#include "Settings.h"
#include "Timelapse.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

// Makes one film from pictures already on disk. FindPictures walks the output directory and
// returns the pictures whose names fit the profile's pattern and whose modification times lie in
// the range, sorted by time. RunTimelapse feeds them one by one to a segment of the film module,
// then joins that single segment into the output file. ParseFilmTime turns both command-line times
// into inclusive bounds, so the comparison in FindPictures takes them as they are.
struct SPicture {
    time_t t = 0;
    std::string strPath;
    bool operator<(const SPicture& other) const {
        return t != other.t ? t < other.t : strPath < other.strPath;
    }
};

// The pictures below strDirectory that the name pattern made, taken in [tFrom, tTo].
std::vector<SPicture> FindPictures(const CSettings& settings, time_t tFrom, time_t tTo) {
    const CNameMatcher matcher(settings.m_strFileName, EPatternTable::OutputName,
                               settings.m_bIncludeExtension, settings.GetFormatExtension());
    std::vector<SPicture> pictures;
    std::error_code ec;
    const fs::path root = settings.m_strDirectory;
    // A directory that cannot be opened sets ec at once and gives an empty list; an error while
    // advancing ends the walk with the pictures found so far.
    for (auto it = fs::recursive_directory_iterator(root, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Entries directly in root have depth 0. With a matcher depth of 1 no subdirectory is
        // entered; with 2, those in root are entered but none below them.
        if (it.depth() + 1 >= matcher.Depth())
            it.disable_recursion_pending();
        if (!it->is_regular_file(ec))
            continue;
        const std::string strRelative = fs::relative(it->path(), root, ec).generic_string();
        struct stat st {};
        // The pattern is matched against the path relative to root, and before stat, so files with
        // other names cost no extra system call.
        if (!matcher.Matches(strRelative) || ::stat(it->path().c_str(), &st) != 0)
            continue;
        if (st.st_mtime >= tFrom && st.st_mtime <= tTo)
            pictures.push_back({st.st_mtime, it->path().string()});
    }
    // Directory order is unspecified, so the film's order comes from here; pictures of the same
    // second follow by path.
    std::sort(pictures.begin(), pictures.end());
    return pictures;
}

} // namespace

bool ParseFilmTime(const std::string& strText, bool bEnd, time_t& t) {
    std::tm local{};
    int nYear = 0, nMonth = 0, nDay = 0, nHour = 0, nMinute = 0;
    char chEnd = 0;
    // The closing %c must stay unfilled: a count of 3 means nothing follows the day. "2027-1-003"
    // has the right length, but its last 3 lands in chEnd, the count is 4 and the text is refused.
    const bool bDay = strText.size() == 10 && std::sscanf(strText.c_str(), "%4d-%2d-%2d%c", &nYear,
                                                          &nMonth, &nDay, &chEnd) == 3;
    const bool bMinute = strText.size() == 16 && strText[10] == 'T' &&
                         std::sscanf(strText.c_str(), "%4d-%2d-%2dT%2d:%2d%c", &nYear, &nMonth,
                                     &nDay, &nHour, &nMinute, &chEnd) == 5;
    // Negative hours and minutes are tested because %2d also accepts a sign, as in "-5".
    if ((!bDay && !bMinute) || nMonth < 1 || nMonth > 12 || nDay < 1 || nDay > 31 || nHour > 23 ||
        nMinute > 59 || nHour < 0 || nMinute < 0)
        return false;
    local.tm_year = nYear - 1900;
    local.tm_mon = nMonth - 1;
    // For an end, the time is set to the start of the next day or minute, and one second is taken
    // off after mktime. "2027-01-31" becomes day 32, which mktime turns into 1 February 00:00:00,
    // giving 31 January 23:59:59. This also holds on days of 23 or 25 hours.
    local.tm_mday = nDay + (bEnd && bDay ? 1 : 0);
    local.tm_hour = nHour;
    local.tm_min = nMinute + (bEnd && bMinute ? 1 : 0);
    // Negative lets mktime find out whether daylight saving time applies at that moment.
    local.tm_isdst = -1;
    t = std::mktime(&local) - (bEnd ? 1 : 0);
    return t != -1;
}

int RunTimelapse(const CAppOptions& options) {
    time_t tFrom = 0, tTo = 0;
    if (!ParseFilmTime(options.strFilmFrom, false, tFrom) ||
        !ParseFilmTime(options.strFilmTo, true, tTo)) {
        std::fprintf(stderr, "pictova: --timelapse needs FROM and TO as YYYY-MM-DD or "
                             "YYYY-MM-DDTHH:MM\n");
        // A malformed time exits with 2, the other failures of this function with 1.
        return 2;
    }
    const std::unique_ptr<CSettings> pSettings = LoadRunSettings(options);
    if (!pSettings)
        return 1;
    const CSettings& settings = *pSettings;
    std::string strError;

    // Searched before the module is loaded, so an empty range is reported even where no module is
    // installed. A FROM later than TO also ends here, since no time can satisfy both bounds.
    const std::vector<SPicture> pictures = FindPictures(settings, tFrom, tTo);
    if (pictures.empty()) {
        std::fprintf(stderr, "pictova: no pictures from %s to %s in %s\n",
                     options.strFilmFrom.c_str(), options.strFilmTo.c_str(),
                     settings.m_strDirectory.c_str());
        return 1;
    }
    // Declared ahead of pSegment, so that on every return the segment is destroyed before the
    // loader its module came through.
    CModuleLoader loader;
    IFilmModule* pModule = OpenFilmModule(loader, strError);
    if (!pModule) {
        std::fprintf(stderr, "pictova: no film module (%s; install pictova-ffmpeg)\n",
                     strError.c_str());
        return 1;
    }
    if (const std::string strWhy = pModule->CheckCodec(settings.m_strTimelapseCodec);
        !strWhy.empty()) {
        std::fprintf(stderr, "pictova: the Codec (Timelapse) cannot be used: %s\n", strWhy.c_str());
        return 1;
    }

    // The film is written as one segment beside the output, then joined
    // into the output with its index first.
    const std::string strPart = options.strFilmOutput + ".part.mp4";
    // Stays null until a picture has been read, which also marks that the film's size is not yet
    // known.
    std::unique_ptr<IFilmSegment> pSegment;
    CLead picture;
    picture.SetResizeFilter(CLead::kResizeResample);
    int nWidth = 0, nHeight = 0, nFrames = 0, nUnreadable = 0;
    bool bScaledSaid = false;
    std::vector<uint8_t> rgb;
    for (const SPicture& p : pictures) {
        int w = 0, h = 0;
        if (picture.Load(p.strPath) != 0 || !picture.CopyPixels(w, h, rgb)) {
            ++nUnreadable;
            continue;
        }
        // The first readable picture, not necessarily the first in the list, fixes the size for
        // the whole film.
        if (!pSegment) {
            nWidth = w;
            nHeight = h;
            SFilmFormat format;
            format.nWidth = w;
            format.nHeight = h;
            format.nFrameRate = settings.m_nTimelapseFrameRate;
            format.strCodec = settings.m_strTimelapseCodec;
            format.nQuality = settings.m_nTimelapseQuality;
            pSegment = pModule->CreateSegment(strPart, format, strError);
            if (!pSegment) {
                std::fprintf(stderr, "pictova: cannot make %s: %s\n", options.strFilmOutput.c_str(),
                             strError.c_str());
                return 1;
            }
        } else if (w != nWidth || h != nHeight) {
            if (!bScaledSaid)
                std::fprintf(stderr, "pictova: pictures of other sizes are scaled to %d x %d\n",
                             nWidth, nHeight);
            bScaledSaid = true;
            // AddFrame gets a bare pointer without a size, so rgb must be filled again at exactly
            // nWidth x nHeight before it is handed over.
            picture.Resize(static_cast<float>(nWidth), static_cast<float>(nHeight));
            picture.CopyPixels(w, h, rgb);
        }
        if (!pSegment->AddFrame(rgb.data()))
            break;
        ++nFrames;
    }
    if (nUnreadable == 1)
        std::fprintf(stderr, "pictova: 1 picture could not be read and was left out\n");
    else if (nUnreadable > 1)
        std::fprintf(stderr, "pictova: %d pictures could not be read and were left out\n",
                     nUnreadable);
    // When no picture could be read there is no segment, and bWritten stays false.
    bool bWritten = pSegment && pSegment->Close();
    if (pSegment && !bWritten)
        strError = pSegment->Error();
    // The segment is released before its file is joined and removed; its error text has to be
    // fetched before this.
    pSegment.reset();
    if (bWritten)
        bWritten = pModule->JoinSegments({strPart}, options.strFilmOutput, strError);
    // The intermediate file goes whether or not the join worked.
    std::remove(strPart.c_str());
    if (!bWritten) {
        std::fprintf(stderr, "pictova: cannot make %s: %s\n", options.strFilmOutput.c_str(),
                     nFrames == 0 ? "no picture could be read" : strError.c_str());
        return 1;
    }
    // Clearing the lowest bit prints an odd size as the even one below it: 641 x 481 is shown as
    // 640 x 480.
    std::printf("%s: %d %s, %d x %d\n", options.strFilmOutput.c_str(), nFrames,
                nFrames == 1 ? "picture" : "pictures", nWidth & ~1, nHeight & ~1);
    return 0;
}
