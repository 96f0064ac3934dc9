// SPDX-License-Identifier: GPL-3.0-or-later
#include "Timelapse.h"

#include "ArchivePruner.h"
#include "FileCopier.h"
#include "NameMatcher.h"
#include "NamePattern.h"
#include "Settings.h"

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>

namespace fs = std::filesystem;

namespace {

// The film's name is that of its period's start.
class CFixedClock : public IClock {
public:
    explicit CFixedClock(time_t t) : m_t(t) {}
    uint32_t GetTickCount() override { return 0; }
    time_t Now() override { return m_t; }
    void Sleep(uint32_t) override {}

private:
    time_t m_t;
};

constexpr const char* kFilmExtension = ".mp4";

bool EndsWithMp4(const std::string& strName) {
    // The comparison is case sensitive, and a name that is nothing but the extension does not
    // count.
    const std::string ext = kFilmExtension;
    return strName.size() > ext.size() &&
           strName.compare(strName.size() - ext.size(), ext.size(), ext) == 0;
}

std::string WithoutMp4(const std::string& strPath) {
    return EndsWithMp4(strPath) ? strPath.substr(0, strPath.size() - 4) : strPath;
}

// Part 2 of "cam.mp4" is "cam.part2.mp4". JoinLeftovers recognises segments by this form, so the
// two must change together.
std::string PartPath(const std::string& strFilm, int nPart) {
    return WithoutMp4(strFilm) + ".part" + std::to_string(nPart) + ".mp4";
}

bool Exists(const std::string& strPath) {
    std::error_code ec;
    return fs::exists(strPath, ec);
}

} // namespace

IFilmModule* OpenFilmModule(CModuleLoader& loader, std::string& strError) {
    FilmModuleFactory factory = nullptr;
    IFilmModule* pModule = nullptr;
    // Each step needs the one before it, and the first failure ends the chain. An empty loader
    // error then means that the library part went well but no object came out.
    if (!loader.OpenModule(kFilmModuleName, kFilmModuleVersion) ||
        !loader.Bind({CModuleLoader::Symbol(kFilmModuleFactory, factory)}) || !factory ||
        !(pModule = factory()))
        strError =
            loader.Error().empty() ? std::string("the module made no object") : loader.Error();
    return pModule;
}

// Takes a copy of what the film needs, so the worker thread does not read CSettings while it runs.
STimelapseSettings STimelapseSettings::From(const CSettings& settings) {
    STimelapseSettings s;
    s.strDirectory = settings.m_strDirectory;
    s.strName = settings.m_strTimelapseName;
    s.strPeriod = settings.m_strTimelapsePeriod;
    s.bUseSchedule = settings.m_bUseSchedule != 0;
    if (s.bUseSchedule)
        s.schedule = CWeeklySchedule(settings.m_bDays, settings.m_arrPeriods);
    s.nFrameRate = settings.m_nTimelapseFrameRate;
    // AddPicture divides by this number, so zero or less becomes 1, which takes every picture.
    s.nEveryNth = std::max(1, settings.m_nTimelapseEveryNth);
    s.strCodec = settings.m_strTimelapseCodec;
    s.nQuality = settings.m_nTimelapseQuality;
    s.nKeepDays = settings.m_nTimelapseKeepDays;
    s.nKeepCount = settings.m_nTimelapseKeepCount;
    // The web root stays empty while the server is off, and Publish then makes no copy.
    if (settings.m_bServerEnabled)
        s.strWebRoot = settings.m_strServerRootDir;
    return s;
}

CTimelapse::CTimelapse(STimelapseSettings settings, IClock& clock, StatusSink status,
                       FilmSink closed)
    : m_settings(std::move(settings)), m_clock(clock), m_status(std::move(status)),
      m_closed(std::move(closed)) {}

CTimelapse::~CTimelapse() {
    {
        // The flag is set under the mutex so that the worker cannot miss it between its test and
        // its wait. Run looks at the queue before the flag, so the join lasts until the queued
        // pictures are written.
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bStop = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable())
        m_worker.join();
    // The segment is finished; the film stays open for the next run.
    if (m_film.pSegment)
        m_film.pSegment->Close();
}

bool CTimelapse::IsKnownPeriod(const std::string& strPeriod) {
    return strPeriod == "hour" || strPeriod == "day" || strPeriod == "week" ||
           strPeriod == "schedule";
}

// Gives the period holding t in local time; the end is the first second of the next period. For
// 14:37:20, "hour" gives 14:00 to 15:00 and "day" gives midnight to midnight. False means that t
// lies in no period, or that the period's name is unknown.
bool CTimelapse::PeriodOf(time_t t, time_t& tStart, time_t& tEnd) const {
    const std::string& strPeriod = m_settings.strPeriod;
    if (strPeriod == "schedule")
        return m_settings.schedule.StretchAt(t, tStart, tEnd);
    // Weeks, from Monday, are the periods of a schedule that never closes.
    if (strPeriod == "week")
        return CWeeklySchedule().StretchAt(t, tStart, tEnd);
    std::tm local{};
    localtime_r(&t, &local);
    local.tm_sec = 0;
    local.tm_min = 0;
    if (strPeriod == "day")
        local.tm_hour = 0;
    else if (strPeriod != "hour")
        return false;
    // With -1 mktime works out daylight saving itself, so a day on which the clocks change comes
    // out as 23 or 25 hours.
    local.tm_isdst = -1;
    // mktime rewrites its argument, so the start is computed on a copy. The end relies on the same
    // normalising: hour 24 becomes midnight of the next day.
    std::tm start = local;
    tStart = std::mktime(&start);
    if (strPeriod == "hour")
        ++local.tm_hour;
    else
        ++local.tm_mday;
    local.tm_isdst = -1;
    tEnd = std::mktime(&local);
    return true;
}

// Checks what can be checked before any picture comes. On false the reason has gone to the status
// sink, no worker runs and m_pModule is null, so AddPicture ignores its pictures and CloseFilm
// returns at once.
bool CTimelapse::Start() {
    if (!IsKnownPeriod(m_settings.strPeriod)) {
        m_status("Timelapse: unknown Period \"" + m_settings.strPeriod +
                 "\" (use hour, day, week or schedule); pictures go on without a film");
        return false;
    }
    std::string strError;
    m_pModule = OpenFilmModule(m_loader, strError);
    if (!m_pModule) {
        m_status("Timelapse: no film module (" + strError +
                 "; install pictova-ffmpeg); pictures go on without a film");
        return false;
    }
    if (const std::string strWhy = m_pModule->CheckCodec(m_settings.strCodec); !strWhy.empty()) {
        m_status("Timelapse: the Codec cannot be used (" + strWhy +
                 "); pictures go on without a film");
        m_pModule = nullptr;
        return false;
    }
    if (m_settings.strPeriod == "schedule" && !m_settings.bUseSchedule)
        m_status("Timelapse: Period is schedule but Use Schedule (Schedule) is off; a film a week");
    // The worker's first look at the clock comes at once.
    m_bClockAsked = true;
    m_worker = std::thread([this] { Run(); });
    return true;
}

// Runs on the caller's thread and never waits for the encoder: the pixels are copied into the
// queue and the worker does the rest. The buffer must hold three bytes a pixel with no padding
// between rows, and may be reused after the call.
void CTimelapse::AddPicture(int nWidth, int nHeight, const uint8_t* pRgb, time_t tCapture) {
    if (!m_pModule || nWidth <= 0 || nHeight <= 0)
        return;
    // With 3 the first, fourth and seventh pictures are taken. Skipped pictures count too.
    if (m_nPictures++ % m_settings.nEveryNth != 0)
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A full queue costs the film a picture rather than holding up the capture. The message
        // comes once, until Run has emptied the queue again.
        if (m_queue.size() >= kQueueLength) {
            if (!m_bDropReported)
                m_status("Timelapse: the film writer is behind; a picture is left out of the film");
            m_bDropReported = true;
            return;
        }
        SFrame frame;
        frame.nWidth = nWidth;
        frame.nHeight = nHeight;
        frame.tCapture = tCapture;
        // The cast makes the product a size_t, so a large picture does not overflow int; 1920 x
        // 1080 takes 6220800 bytes.
        frame.rgb.assign(pRgb, pRgb + static_cast<size_t>(nWidth) * nHeight * 3);
        m_queue.push_back(std::move(frame));
    }
    m_wake.notify_one();
}

void CTimelapse::Drain() {
    std::unique_lock<std::mutex> lock(m_mutex);
    // An empty queue is not enough: Run takes a picture out before writing it, and m_bBusy covers
    // that time.
    m_idle.wait(lock, [this] { return !m_worker.joinable() || (m_queue.empty() && !m_bBusy); });
}

// Hands the closing to the worker and waits for it. Pictures already queued still go into the
// film, because Run empties the queue first. The result is empty when no film was open or no
// worker runs.
std::string CTimelapse::CloseFilm() {
    if (!m_worker.joinable())
        return {};
    std::unique_lock<std::mutex> lock(m_mutex);
    m_bCloseAsked = true;
    m_strClosed.clear();
    m_wake.notify_one();
    m_idle.wait(lock, [this] { return !m_bCloseAsked; });
    return m_strClosed;
}

// Only asks for a look at the clock and returns; the closing, if one is due, happens later on the
// worker.
void CTimelapse::CheckPeriodEnd() {
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_bClockAsked = true;
    }
    m_wake.notify_one();
}

// The worker's loop. Queued pictures come first, then a request to close, then the stop, then the
// clock. m_film is used on this thread alone until the destructor has joined it, so it needs no
// lock; the mutex guards the queue and the flags and is released around the slow work on files.
void CTimelapse::Run() {
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        // A minute at most between looks at the clock: a period ends even
        // when no picture comes.
        m_wake.wait_for(lock, std::chrono::minutes(1), [this] {
            return m_bStop || m_bCloseAsked || m_bClockAsked || !m_queue.empty();
        });
        if (!m_queue.empty()) {
            SFrame frame = std::move(m_queue.front());
            m_queue.pop_front();
            m_bBusy = true;
            lock.unlock();
            Write(frame);
            lock.lock();
            m_bBusy = false;
            if (m_queue.empty())
                m_bDropReported = false;
            m_idle.notify_all();
            continue;
        }
        if (m_bCloseAsked) {
            lock.unlock();
            // The path is copied first, as CloseOpenFilm resets m_film.
            const std::string strFilm = m_film.strPath;
            CloseOpenFilm();
            lock.lock();
            m_strClosed = strFilm;
            m_bCloseAsked = false;
            m_idle.notify_all();
            continue;
        }
        // Reached only with an empty queue and no request to close, so both are served before the
        // thread ends.
        if (m_bStop)
            break;
        m_bClockAsked = false;
        // A film that is only marked as stopped has no segment and is left alone here; Write
        // replaces it when a picture of another period comes.
        if (m_film.pSegment && m_clock.Now() >= m_film.tPeriodEnd) {
            lock.unlock();
            CloseOpenFilm();
            lock.lock();
        } else if (!m_film.pSegment && !m_bLeftoversJoined) {
            lock.unlock();
            JoinLeftoversOutsidePeriods();
            lock.lock();
        }
    }
    m_idle.notify_all();
}

// Chooses the film by the time of capture, not of writing: a picture taken at 23:59:59 and written
// after midnight still belongs to the old day.
void CTimelapse::Write(const SFrame& frame) {
    time_t tStart = 0, tEnd = 0;
    if (!PeriodOf(frame.tCapture, tStart, tEnd)) {
        // Outside the schedule: in no film, and the last stretch's is over.
        if (!m_film.strPath.empty() && frame.tCapture >= m_film.tPeriodEnd)
            CloseOpenFilm();
        return;
    }
    // The period's end identifies the film, since two periods cannot end at the same moment.
    const bool bSameFilm = !m_film.strPath.empty() && tEnd == m_film.tPeriodEnd;
    // This test stands before the one for size, so a stopped period stays without a film even when
    // the picture size changes.
    if (bSameFilm && m_film.bStopped)
        return;
    // The segment was created for one size, so pictures of another need a film of their own;
    // OpenFilm finds the next free number for it.
    if (bSameFilm && (frame.nWidth != m_film.nWidth || frame.nHeight != m_film.nHeight)) {
        m_status("Timelapse: the picture size changed to " + std::to_string(frame.nWidth) + " x " +
                 std::to_string(frame.nHeight) + "; a new film starts");
        CloseOpenFilm();
    } else if (!bSameFilm && !m_film.strPath.empty()) {
        CloseOpenFilm();
    }
    if (m_film.strPath.empty() && !OpenFilm(frame, tStart, tEnd))
        return;
    if (!m_film.pSegment->AddFrame(frame.rgb.data())) {
        m_status("Timelapse: " + m_film.strPath + " closed at its last whole fragment (" +
                 m_film.pSegment->Error() + "); pictures go on");
        // This must come before the marker is set: it joins the segments only while bStopped is
        // false, and it resets m_film.
        CloseOpenFilm();
        // The rest of the period has no film: one line, not one a picture.
        m_film.strPath = "(stopped)";
        m_film.tPeriodEnd = tEnd;
        m_film.nWidth = frame.nWidth;
        m_film.nHeight = frame.nHeight;
        m_film.bStopped = true;
    }
}

std::vector<std::string> CTimelapse::Parts(const std::string& strFilm) const {
    std::vector<std::string> parts;
    // Counting stops at the first missing number, and the parts come in numeric order, so part 10
    // follows part 9 as the join needs.
    for (int n = 1; Exists(PartPath(strFilm, n)); ++n)
        parts.push_back(PartPath(strFilm, n));
    return parts;
}

// Finds the name for the period's film and starts a new segment of it. On false m_film is left as
// a stopped marker, so Write skips the rest of the period instead of trying again at each picture.
bool CTimelapse::OpenFilm(const SFrame& frame, time_t tStart, time_t tEnd) {
    // Expanding the pattern at the period's start gives the same name after a restart, which is
    // how segments of an earlier run are found again.
    CFixedClock at(tStart);
    SPatternValues values;
    values.nImageWidth = frame.nWidth;
    values.nImageHeight = frame.nHeight;
    std::string strBase = m_settings.strDirectory + "/" +
                          ExpandPattern(m_settings.strName, EPatternTable::OutputName, values, at);
    // Segments and joins are MP4 whatever the pattern ends in.
    if (!EndsWithMp4(strBase))
        strBase += kFilmExtension;
    // Done once per run and before a film is open, because JoinLeftovers works through m_film. The
    // current film's segments are passed over, so they can be continued below.
    if (!m_bLeftoversJoined) {
        m_bLeftoversJoined = true;
        JoinLeftovers(WithoutMp4(strBase));
    }
    std::error_code ec;
    fs::create_directories(fs::path(strBase).parent_path(), ec);
    // The period's first film keeps the pattern's name; a film started
    // later in the period (a new size) gets "-2", "-3", ...
    for (int k = 1;; ++k) {
        const std::string strFilm = NumberedName(strBase, k);
        const std::vector<std::string> parts = Parts(strFilm);
        // A film without segments is finished and its name is taken. Segments mean a film still
        // open, and neither means the name is free.
        if (parts.empty() && Exists(strFilm))
            continue;
        if (!parts.empty()) {
            SSegmentInfo info;
            std::string strError;
            // A restart continues a film of the same size.
            bool bSameSize = false;
            // The newest segment that can be read decides. If none can, the film counts as one of
            // another size.
            for (auto part = parts.rbegin(); part != parts.rend(); ++part)
                if (m_pModule->ProbeSegment(*part, info, strError)) {
                    // Clearing the lowest bit rounds down to an even number, so a picture of 641 x
                    // 481 continues a film of 640 x 480.
                    bSameSize =
                        info.nWidth == (frame.nWidth & ~1) && info.nHeight == (frame.nHeight & ~1);
                    break;
                }
            if (!bSameSize) {
                // A path without a segment is enough for CloseOpenFilm, which finds the parts on
                // disk. The old film is joined under its own name and the search goes on with the
                // next number.
                m_film.strPath = strFilm;
                CloseOpenFilm();
                continue;
            }
        }
        SFilmFormat format;
        format.nWidth = frame.nWidth;
        format.nHeight = frame.nHeight;
        format.nFrameRate = m_settings.nFrameRate;
        format.strCodec = m_settings.strCodec;
        format.nQuality = m_settings.nQuality;
        // Existing segments are not appended to: with two on disk the new one is part 3.
        const int nPart = static_cast<int>(parts.size()) + 1;
        std::string strError;
        auto pSegment = m_pModule->CreateSegment(PartPath(strFilm, nPart), format, strError);
        if (!pSegment) {
            m_status("Timelapse: cannot start " + strFilm + " (" + strError + "); pictures go on");
            m_film = SOpenFilm{};
            m_film.strPath = "(stopped)";
            m_film.tPeriodEnd = tEnd;
            m_film.nWidth = frame.nWidth;
            m_film.nHeight = frame.nHeight;
            m_film.bStopped = true;
            return false;
        }
        m_film = SOpenFilm{};
        m_film.strPath = strFilm;
        m_film.tPeriodEnd = tEnd;
        m_film.nWidth = frame.nWidth;
        m_film.nHeight = frame.nHeight;
        m_film.nNextPart = nPart + 1;
        m_film.pSegment = std::move(pSegment);
        return true;
    }
}

// Ends the current film and joins its parts into one file. m_film is emptied first, so every way
// out leaves no film open. The parts are looked up on disk, which brings in those of earlier runs.
void CTimelapse::CloseOpenFilm() {
    SOpenFilm film = std::move(m_film);
    m_film = SOpenFilm{};
    // The segment has to be finished before the join reads it.
    if (film.pSegment)
        film.pSegment->Close();
    // The stopped marker's path is not a file name, so there is nothing to join.
    if (film.bStopped || film.strPath.empty())
        return;
    const std::vector<std::string> parts = Parts(film.strPath);
    if (parts.empty())
        return;
    std::string strError;
    if (!m_pModule->JoinSegments(parts, film.strPath, strError)) {
        // The segments stay: each plays, and the next start tries again.
        m_status("Timelapse: cannot close " + film.strPath + " (" + strError +
                 "); its segments are kept");
        return;
    }
    // The parts go only after a successful join; until then they are the sole copy of the
    // pictures.
    for (const std::string& strPart : parts)
        std::remove(strPart.c_str());
    Publish(film.strPath);
}

// The argument gives both the directory to search and the film to leave alone. m_film must be
// empty on entry, as it is overwritten for each film joined.
void CTimelapse::JoinLeftovers(const std::string& strCurrentStem) {
    // Segments of films whose period ended while the program was not running.
    const fs::path dir = fs::path(strCurrentStem).parent_path();
    static const std::regex part(R"((.*)\.part([0-9]+)\.mp4)");
    // The map reduces the many parts of a film to one entry. It is filled before the first join,
    // because joining adds and removes files in the directory being listed.
    std::map<std::string, int> stems;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) {
        std::smatch match;
        const std::string strName = entry.path().filename().string();
        if (std::regex_match(strName, match, part))
            stems[(dir / match[1].str()).string()] = 1;
    }
    // The stem is escaped so that a dot in it matches only a dot. The optional suffix also spares
    // the period's later films: for "cam", "cam-2" is left alone as well.
    const std::regex current(
        std::regex_replace(strCurrentStem, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
        "(-[0-9]+)?");
    for (const auto& [strStem, n] : stems) {
        if (std::regex_match(strStem, current))
            continue;
        m_film.strPath = strStem + ".mp4";
        CloseOpenFilm();
    }
}

void CTimelapse::JoinLeftoversOutsidePeriods() {
    // Outside the schedule no film is current: segments on disk are of
    // stretches that ended while no worker had their film open (the
    // program was not running, or its settings were changed meanwhile).
    time_t tStart = 0, tEnd = 0;
    // Inside a period the flag stays unset, and OpenFilm joins the leftovers once it knows the
    // current film's name.
    if (m_bLeftoversJoined || PeriodOf(m_clock.Now(), tStart, tEnd))
        return;
    m_bLeftoversJoined = true;
    // The trailing slash makes the directory itself the parent path and names no current film to
    // leave out.
    JoinLeftovers(m_settings.strDirectory + "/");
}

// Runs on the worker thread after a successful join. A failed copy to the web root is reported and
// nothing more: the film keeps its place, and pruning and the callback still follow.
void CTimelapse::Publish(const std::string& strFilm) {
    m_status("Timelapse: film " + strFilm + " closed");
    if (!m_settings.strWebRoot.empty()) {
        CFileCopier copier(m_clock);
        if (!copier.SafeCopy(m_settings.strWebRoot + "/timelapse.mp4", strFilm))
            m_status("*** ERROR *** publishing " + strFilm + " as " + m_settings.strWebRoot +
                     "/timelapse.mp4: " + copier.GetLastReason());
    }
    // Zero in both settings means that no film is ever removed.
    if (m_settings.nKeepDays > 0 || m_settings.nKeepCount > 0) {
        // The pattern's films, and the later ones of a period ("-2", ...).
        const bool bAddsExtension = !EndsWithMp4(m_settings.strName);
        const CNameMatcher matcher(m_settings.strName, EPatternTable::OutputName, bAddsExtension,
                                   "mp4", true);
        if (matcher.IsUsable())
            PruneDirectory(m_settings.strDirectory, matcher, m_settings.nKeepDays,
                           m_settings.nKeepCount, m_clock.Now(), {strFilm});
    }
    // The sink is optional and is called on the worker thread, after the copy and the pruning.
    if (m_closed)
        m_closed(strFilm);
}
