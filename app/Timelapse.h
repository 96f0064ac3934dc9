// SPDX-License-Identifier: GPL-3.0-or-later
// The timelapse film: each stored picture, handed over from memory, is added
// by a worker of its own to the film of its period (an hour, a day, a week,
// or a stretch of open schedule), so encoding never delays a capture. A film
// is a run of segments in the film's directory ("NAME.part1.mp4", ...), each
// playable up to its last whole fragment; a restart adds a segment to the
// same film, and the period's end joins them into the film, which is then
// published (the web root's "timelapse.mp4", the closed-film hook) and kept
// under its own Keep Days and Keep Count. The encoder is the pictova-film
// module: without it, or without the codec, one line and no film.
#pragma once

#include "Clock.h"
#include "FilmModule.h"
#include "ModuleLoader.h"
#include "WeeklySchedule.h"

#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CSettings;

// The pictova-film module through loader, or null with the reason.
IFilmModule* OpenFilmModule(CModuleLoader& loader, std::string& strError);

struct STimelapseSettings {
    std::string strDirectory; // where films and their segments go
    std::string strName;      // the film's name pattern (output-name codes)
    std::string strPeriod = "day"; // hour, day, week or schedule
    // The periods of "schedule": Use Schedule's days and periods; without
    // Use Schedule it never closes, so its films are weeks.
    CWeeklySchedule schedule;
    bool bUseSchedule = false;
    int nFrameRate = 25;
    int nEveryNth = 1;
    std::string strCodec = "h264";
    int nQuality = 23;
    int nKeepDays = 0;
    int nKeepCount = 0;
    std::string strWebRoot; // empty: not published on the web page

    static STimelapseSettings From(const CSettings& settings);
    bool operator==(const STimelapseSettings&) const = default;
};

class CTimelapse {
public:
    using StatusSink = std::function<void(const std::string&)>;
    // A film that was just closed, on the worker's thread.
    using FilmSink = std::function<void(const std::string& strFilm)>;

    // Frames waiting for the worker; one more is dropped with a line.
    static constexpr size_t kQueueLength = 4;

    CTimelapse(STimelapseSettings settings, IClock& clock, StatusSink status, FilmSink closed = {});
    // Ends the worker after the frames it was given; the open film stays
    // open on disk for the next run to continue.
    ~CTimelapse();
    CTimelapse(const CTimelapse&) = delete;
    CTimelapse& operator=(const CTimelapse&) = delete;

    // Opens the module and checks the codec: false, with one line, when no
    // film can be made. Starts the worker.
    bool Start();
    // A stored picture (packed RGB) taken at tCapture; never waits. Every
    // Nth picture is kept, as the settings say.
    void AddPicture(int nWidth, int nHeight, const uint8_t* pRgb, time_t tCapture);
    // Waits until the worker has written every frame handed over.
    void Drain();
    // Closes the open film now, as at its period's end; its path, or empty.
    std::string CloseFilm();
    // Has the worker look at the clock now, so the film of a period that has
    // ended (the schedule just closed) is closed at once; never waits.
    void CheckPeriodEnd();
    const STimelapseSettings& Settings() const { return m_settings; }
    // Whether strPeriod is one of the Period values.
    static bool IsKnownPeriod(const std::string& strPeriod);
    // The span of the film a picture taken at t goes to: [start, end). False
    // for a time outside the schedule, which no film holds.
    bool PeriodOf(time_t t, time_t& tStart, time_t& tEnd) const;

private:
    struct SFrame {
        int nWidth = 0;
        int nHeight = 0;
        time_t tCapture = 0;
        std::vector<uint8_t> rgb;
    };
    struct SOpenFilm {
        std::string strPath; // the film as it is named when closed
        time_t tPeriodEnd = 0;
        int nWidth = 0;
        int nHeight = 0;
        int nNextPart = 1;
        std::unique_ptr<IFilmSegment> pSegment;
        bool bStopped = false; // a write failed: no more frames this period
    };

    void Run();
    void Write(const SFrame& frame);
    bool OpenFilm(const SFrame& frame, time_t tStart, time_t tEnd);
    void CloseOpenFilm();
    void JoinLeftovers(const std::string& strCurrentStem);
    void JoinLeftoversOutsidePeriods();
    std::vector<std::string> Parts(const std::string& strFilm) const;
    void Publish(const std::string& strFilm);

    STimelapseSettings m_settings;
    IClock& m_clock;
    StatusSink m_status;
    FilmSink m_closed;
    CModuleLoader m_loader;
    IFilmModule* m_pModule = nullptr;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<SFrame> m_queue;
    bool m_bStop = false;
    bool m_bBusy = false;
    bool m_bCloseAsked = false;
    bool m_bClockAsked = false;
    std::string m_strClosed;
    int64_t m_nPictures = 0;
    bool m_bDropReported = false;

    // The worker's own.
    SOpenFilm m_film;
    bool m_bLeftoversJoined = false;
    std::thread m_worker;
};
