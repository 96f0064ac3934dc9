// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainFrame.h"

#include "FileCopier.h"
#include "ImageFormat.h"
#include "Messages.h"
#include "NamePattern.h"
#include "PathUtil.h"
#include "Settings.h"
#include "WebPage.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;

namespace {

// On the same scale as nBeginAtSecond, counted from midnight: 13:05:09 gives 46800 + 300 + 9 =
// 47109.
int SecondsOfDay(const std::tm& t) {
    return t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
}

// The error_code overload keeps a missing or unreadable file from throwing. Such a file gives 0,
// so a caller cannot tell it from an empty one.
int FileSizeOrZero(const std::string& strPath) {
    std::error_code ec;
    const auto size = fs::file_size(strPath, ec);
    if (ec)
        return 0;
    // The figure is kept as an int: a file of 3 GiB is given as 2147483647 instead of turning
    // negative.
    return size > 0x7fffffffu ? 0x7fffffff : static_cast<int>(size);
}

bool FileExists(const std::string& strPath) {
    std::error_code ec;
    return !strPath.empty() && fs::is_regular_file(strPath, ec);
}

std::string LocalPictureTime(time_t t) {
    std::tm local{};
    localtime_r(&t, &local);
    return FormatPictureTime(local);
}

// How often a camera that cannot be opened is tried again.
constexpr uint32_t kCameraRetryMs = 1000;

// A line for a service manager: one line, whatever the text held.
std::string OneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    return text;
}

} // namespace

// Offers the next full minute. At 14:59 the minute becomes 60, so it goes back to 0 and the hour
// steps to 15, which makes nBeginAtSecond (15 * 60 + 0) * 60 = 54000.
CStartChoice CStartChoice::Initial(const std::tm& now) {
    CStartChoice choice;
    choice.nHour = now.tm_hour;
    choice.nMinute = now.tm_min + 1;
    if (choice.nMinute == 60) {
        choice.nMinute = 0;
        if (++choice.nHour == 24)
            choice.nHour = 0;
    }
    choice.nBeginAtSecond = (choice.nHour * 60 + choice.nMinute) * 60;
    return choice;
}

// A start time counts within the current day, so one that has already passed is refused. The
// present second itself still passes, and "now" needs no check of the time.
bool CStartChoice::IsStartTimeValid(const CStartChoice& choice, const std::tm& now) {
    return choice.bNow || SecondsOfDay(now) <= choice.nBeginAtSecond;
}

// m_pJobSettings gets a copy here so that there are job settings to read before the first capture
// has made its own.
CMainFrame::CMainFrame(CSettings& settings, IMainView& view, IFrameLoop& loop,
                       IFrameServices& services, IClock& clock)
    : m_settings(settings), m_pJobSettings(std::make_shared<const CSettings>(settings)),
      m_view(view), m_loop(loop), m_services(services), m_clock(clock) {
    m_nSnapInterval = m_settings.GetSnapInterval();
    SetTitle(kProductTitle);
    CreateDevice();
    Trace(3, "CMainFrame: creating CRASConnection object...");
    m_view.UpdateCommands();
}

// Leaves one of three states: no object (both flags 0), an object whose camera is open (ready 1,
// missing 0), or an object without its camera (ready 0, missing 1). Only the last can be waited
// for, as TryCamera needs an object to reopen.
void CMainFrame::CreateDevice() {
    Trace(3, "Creating CWebCAM object");
    m_pWebCam = m_services.CreateCaptureDevice(m_settings, Hooks());
    m_bDeviceReady = m_pWebCam && m_pWebCam->IsInitialized() ? 1 : 0;
    m_bCameraMissing = m_pWebCam && !m_bDeviceReady ? 1 : 0;
    Trace(3, "DEBUG WEBCAM Object created...");
    if (m_pWebCam)
        m_settings.SetAltDevice(m_pWebCam->Camera().HasOwnDialogs() == 1 ? 1 : 0);
}

// Refused during a capture, because the job may be using m_pWebCam on another thread without a
// lock. The 0 returned then looks the same as a camera that did not open.
int CMainFrame::ReopenDevice() {
    if (m_bSnapping)
        return 0;
    // The old object closes the camera and removes its scratch files first.
    m_pWebCam.reset();
    CreateDevice();
    if (m_pWebCam)
        m_pWebCam->SetCaptureSize(m_settings.GetImageWidth(), m_settings.GetImageHeight());
    // A running cycle waits for this source now, or no longer.
    m_bWaitingForCamera = m_bRunning && m_bWaitForCamera && m_bCameraMissing ? 1 : 0;
    m_view.UpdateCommands();
    return m_bDeviceReady;
}

CMainFrame::~CMainFrame() = default;

// RunCaptureJob calls this from its worker thread too, and nothing is posted on the way, so the
// view's AddStatusLine gets calls from more than the UI thread.
void CMainFrame::ShowStatus(const std::string& strText) {
    m_view.AddStatusLine(strText);
}

void CMainFrame::Trace(int nLevel, const std::string& strText) {
    m_services.Trace(nLevel, strText);
}

// The title is also remembered, so that OnTimer can tell whether its countdown text has changed.
// Other threads go through PostTitle.
void CMainFrame::SetTitle(const std::string& strTitle) {
    m_strTitle = strTitle;
    m_view.SetTitle(strTitle);
}

// In m_nBeginAtSecond 0 means that no start time is being waited for; any other value holds
// OnTimer back until that second of the day.
void CMainFrame::OnStartCommand(const CStartChoice& choice) {
    m_bStartNow = 0;
    if (!choice.bNow) {
        m_nBeginAtSecond = choice.nBeginAtSecond;
        m_view.ShowWaitingMark(true);
    } else {
        m_view.ShowWaitingMark(false);
        m_nBeginAtSecond = 0;
        m_bStartNow = 1;
    }
    m_dwLastSnapTick = m_clock.GetTickCount();
    Start();
}

// The order matters: the page is written before the server starts, and the film is opened before
// the first capture, so that this picture can go into it.
void CMainFrame::Start() {
    // Every start takes its first picture at the first tick, then one an
    // interval apart: counted from the tick of the last capture, which
    // starts at 0, a service started at boot would wait an interval after
    // the boot. A chosen start time keeps its wait.
    if (!m_settings.m_bContinuous && m_nBeginAtSecond == 0)
        m_bStartNow = 1;
    // The cycle starts even without a camera; OnTimer then holds captures back until TryCamera
    // succeeds. Setting the tick here puts the first retry a full kCameraRetryMs away.
    if (!m_bDeviceReady && m_bWaitForCamera) {
        m_bWaitingForCamera = 1;
        m_dwLastCameraTry = m_clock.GetTickCount();
        ShowStatus("Waiting for the camera; it is tried again every second");
        ShowServiceStatus("Waiting for the camera: " +
                          (m_pWebCam ? m_pWebCam->LastCameraLine() : std::string()));
    }
    if (m_settings.m_bServerEnabled) {
        Trace(3, "CMainFrame::OnStart:: activating web server...");
        // A fresh program directory has no document root yet; a new root
        // gets the shipped page template.
        std::error_code ec;
        // Asked before MakeDirectory, which creates the root and would make every root look old.
        const bool bNewRoot = !fs::exists(m_settings.m_strServerRootDir, ec);
        MakeDirectory(m_settings.m_strServerRootDir);
        if (bNewRoot)
            InstallShippedTemplate();
        if (!m_settings.m_bUseTemplate)
            WriteAutomaticPage(m_settings);
        else
            WriteTemplatePage(m_settings, PageValues(), m_clock, true,
                              [this](const std::string& s) { ShowStatus(s); });
        m_services.StartWebServer();
    }
    StartTimelapse();
    // Continuous mode needs no timer between pictures: OnSnapThreadDone calls Snap again as long
    // as m_bRunning is set. Interval mode is driven by the timer alone.
    if (m_settings.m_bContinuous) {
        if (!m_bWaitingForCamera)
            Snap();
        m_bRunning = 1;
    } else {
        m_view.StartTimer(kSnapTimerId, kSnapTimerPeriodMs);
        m_bRunning = 1;
    }
    m_view.UpdateCommands();
}

// Does nothing when no cycle runs. A capture under way is not waited for: its completion still
// arrives, and with m_bRunning at 0 it starts no further continuous capture, while OnTimer ignores
// its ticks.
void CMainFrame::Stop() {
    if (!m_bRunning)
        return;
    m_bStartNow = 0;
    m_bRunning = 0;
    if (!m_settings.m_bContinuous)
        m_view.KillTimer(kSnapTimerId);
    m_view.ShowWaitingMark(false);
    if (m_settings.m_bServerEnabled) {
        Trace(3, "CMainFrame::OnStop:: shuting down web server...");
        m_services.StopWebServer();
    }
    // What the film was given is written; the next run continues it.
    m_pTimelapse.reset();
    SetTitle(kProductTitle);
    m_view.UpdateCommands();
}

// Only one capture runs at a time. m_bSnapping is set here and cleared in OnSnapThreadDone, and
// between the two it also keeps ReopenDevice from replacing the camera object.
void CMainFrame::Snap() {
    if (m_bSnapping)
        return;
    m_bSnapping = 1;
    m_view.UpdateCommands();
    // No tick is wanted while the capture runs; OnSnapThreadDone starts the timer again.
    if (!m_settings.m_bContinuous)
        m_view.KillTimer(kSnapTimerId);
    if (m_settings.m_bPlayAudio && FileExists(m_settings.m_strAudioFile)) {
        // The thread gets the services and its own copy of the file name, so it reads neither this
        // object nor settings that may change while the sound plays.
        IFrameServices& services = m_services;
        m_loop.StartThread(
            [&services, file = m_settings.m_strAudioFile] { services.PlaySoundFile(file); });
    }
    // Taken when the capture starts, so intervals run from start to start: at 60 seconds, a
    // capture that takes 4 leaves 56 to wait. Both the tick and the time must be set before
    // BeginCapture, which copies them into the record.
    m_dwLastSnapTick = m_clock.GetTickCount();
    m_tSnapTime = m_clock.Now();
    SetTitle("Snapping picture...");
    const SCaptureRecord record = BeginCapture();
    // Some cameras do not allow a worker thread. For these, and when there is no camera object,
    // the thread only posts a message, and the job itself runs in HandleMessage.
    if (m_pWebCam && m_pWebCam->Camera().AllowsWorkerThread() != 0) {
        // The job holds its own record and a share of the settings copy, so a later BeginCapture
        // that replaces m_pJobSettings does not take them away from it.
        m_loop.StartThread(
            [this, record, pSettings = m_pJobSettings] { RunCaptureJob(record, pSettings); });
    } else {
        m_loop.StartThread([this] { PostMessage(WM_SNAPONMAINTHREAD); });
    }
}

SCaptureRecord CMainFrame::BeginCapture() {
    // The job's name and settings are taken here, on the UI thread, which
    // alone writes the settings: the counter steps before the job starts, and
    // sheets saved while it runs change the next capture, not this one.
    m_strOutputPath =
        m_services.CreateOutputName(m_settings, Record(m_settings), Hooks()).strOutputPath;
    // Copied after CreateOutputName, so that the job's copy and the record made from it hold the
    // counter as it stands after the step.
    m_pJobSettings = std::make_shared<const CSettings>(m_settings);
    return Record(*m_pJobSettings);
}

// Joins the given settings with what the members hold at this moment. Until OnSnapThreadDone has
// updated them, the file size, info file and thumbnail are still those of the previous stored
// picture. bGrabFailed is not filled in here; RunCaptureJob sets it.
SCaptureRecord CMainFrame::Record(const CSettings& settings) const {
    SCaptureRecord record;
    record.strOutputPath = m_strOutputPath;
    record.strInfoFilePath = m_strInfoFilePath;
    record.strThumbnailPath = m_strThumbnailPath;
    record.nCounter = settings.m_nCounter;
    record.nPreviousCounter = settings.m_nPreviousCounter;
    record.nImageWidth = settings.GetImageWidth();
    record.nImageHeight = settings.GetImageHeight();
    record.nFormat = settings.m_nFormat;
    record.nFileSize = m_nLastFileSize;
    record.dwSnapTick = m_dwLastSnapTick;
    record.nIntervalSeconds = m_nSnapInterval;
    record.bOutputUnavailable = m_bOutputUnavailable;
    record.tSnapTime = m_tSnapTime;
    return record;
}

// The title and the end of an upload are posted to the loop, as they change state that belongs to
// the UI thread; status lines go straight through. The callbacks hold a plain this, so the frame
// must outlive every job that was given them.
SFrameHooks CMainFrame::Hooks() {
    return {m_clock, m_loop, [this](const std::string& s) { ShowStatus(s); },
            [this](const std::string& s) { PostTitle(s); },
            [this](bool bSent) { PostMessage(WM_FTPTHREADDONE, bSent ? 1 : 0); }};
}

// A tick passes three gates in order: the chosen start time, the camera, then the interval.
// m_bTimerGuard drops a tick that arrives while another is being handled, so each return below has
// to clear it first.
void CMainFrame::OnTimer(int nId) {
    if (nId != kSnapTimerId || !m_bRunning || m_bTimerGuard)
        return;
    m_bTimerGuard = 1;

    // With a start at 54000 (15:00:00) and the clock at 53990, the countdown shows 10. Once the
    // second is reached the value stays set, which makes the capture due further down whatever the
    // interval says.
    if (m_nBeginAtSecond != 0) {
        const int nNowSecond = SecondsOfDay(m_clock.LocalTime());
        if (nNowSecond < m_nBeginAtSecond) {
            m_view.ShowCountdown(m_nBeginAtSecond - nNowSecond);
            m_bTimerGuard = 0;
            return;
        }
    }

    // When the camera opens, the same tick goes on, so a picture still owed from the start is
    // taken without waiting for another tick.
    if (m_bWaitingForCamera && !TryCamera()) {
        m_bTimerGuard = 0;
        return;
    }

    const uint32_t dwNow = m_clock.GetTickCount();
    // Unsigned, like the ticks: with a last capture at 4294967000 and the counter now at 704, the
    // difference below is 1000 ms, as if there had been no wrap.
    const uint32_t dwInterval = static_cast<uint32_t>(m_nSnapInterval) * 1000u;
    // Compared as an elapsed time so the wrap of the tick counter every 49.7
    // days does not make a capture due early.
    const bool bDue =
        dwNow - m_dwLastSnapTick >= dwInterval || m_nBeginAtSecond != 0 || m_bStartNow;
    if (bDue) {
        m_bStartNow = 0;
        if (m_nBeginAtSecond != 0) {
            m_nBeginAtSecond = 0;
            m_view.ShowWaitingMark(false);
        }
        // Outside the schedule the interval still runs, so the schedule is looked at once per
        // interval, and its opening may be noticed up to one interval late.
        if (m_settings.m_bUseSchedule && !m_settings.IsWithinSchedule()) {
            // The cycle is offline: a film of the schedule's stretch ends now.
            if (m_pTimelapse)
                m_pTimelapse->CheckPeriodEnd();
            // One offline picture per offline stretch: the first check after a capture sets it up
            // and clears the flag, and the next capture sets the flag again.
            if (m_bOfflinePending) {
                if (m_settings.m_bOfflineEnabled)
                    SetUpOfflineImage();
                m_bOfflinePending = 0;
            }
            m_dwLastSnapTick = m_clock.GetTickCount();
        } else {
            Snap();
            m_bOfflinePending = 1;
        }
    }

    // Skipped when this tick has started a capture, so that "Snapping picture..." stays in the
    // title.
    if (!m_bSnapping) {
        // The interval less the time elapsed, in unsigned arithmetic that survives the wrap. With
        // an interval of 60000, a last tick of 1000 and now 15500, 45500 ms remain:
        // m_nSecondsToSnap is 45 and the countdown shows 46. The added one makes the last part of
        // a second read 1, not 0.
        const uint32_t dwRemaining = dwInterval - dwNow + m_dwLastSnapTick;
        m_nSecondsToSnap = static_cast<int>(dwRemaining / 1000u);
        m_view.ShowCountdown(m_nSecondsToSnap + 1);
        if (m_nSecondsToSnap < kTitleCountdownSeconds) {
            char szTitle[64];
            std::snprintf(szTitle, sizeof szTitle, "%d sec to snap...", m_nSecondsToSnap + 1);
            // Ticks within the same second leave the title alone.
            if (m_strTitle != szTitle)
                SetTitle(szTitle);
        }
    }
    m_bTimerGuard = 0;
}

// Gives 1 only on the call that opens the camera; too early, no camera object and a failed try all
// give 0.
int CMainFrame::TryCamera() {
    const uint32_t dwNow = m_clock.GetTickCount();
    if (dwNow - m_dwLastCameraTry < kCameraRetryMs || !m_pWebCam)
        return 0;
    m_dwLastCameraTry = dwNow;
    if (!m_pWebCam->Reopen()) {
        ShowServiceStatus("Waiting for the camera: " + m_pWebCam->LastCameraLine());
        return 0;
    }
    // Cleared before the page is written, as PageValues leaves out the next picture's time while
    // the camera is awaited.
    m_bWaitingForCamera = 0;
    m_bDeviceReady = 1;
    m_bCameraMissing = 0;
    ShowStatus("Camera ready: " + m_pWebCam->Camera().GetInterfaceText());
    m_view.UpdateCommands();
    // The page said the camera was awaited; now the first picture is due.
    if (m_settings.m_bServerEnabled && m_settings.m_bUseTemplate)
        WriteTemplatePage(m_settings, PageValues(), m_clock, false, nullptr);
    // The picture the start asked for comes now.
    if (m_settings.m_bContinuous)
        Snap();
    return 1;
}

// A text equal to the last one is dropped, so a camera that fails the same way every second is
// reported once. The comparison uses the flattened line, since that is what is remembered.
void CMainFrame::ShowServiceStatus(const std::string& strText) {
    const std::string line = OneLine(strText);
    if (line == m_strServiceStatus)
        return;
    m_strServiceStatus = line;
    m_view.ShowServiceStatus(line);
}

// Reads m_bLastCaptureStored and m_nLastFileSize, so OnSnapThreadDone must have set both before
// the call.
void CMainFrame::ShowCaptureServiceStatus(const SCaptureRecord& record, const char* pszUpload) {
    const std::string when = LocalPictureTime(record.tSnapTime);
    if (m_bLastCaptureStored) {
        // Kept without the upload's state, so that OnFtpThreadDone can put ", uploaded" or ",
        // upload failed" after the same text.
        m_strLastPicture = "Last picture " + when + ", " + std::to_string(record.nImageWidth) +
                           "x" + std::to_string(record.nImageHeight) + ", " +
                           std::to_string(m_nLastFileSize) + " bytes";
        ShowServiceStatus(m_strLastPicture + (pszUpload ? std::string(", ") + pszUpload : ""));
        return;
    }
    // A failed capture still names the last good picture of this run, if there was one.
    const std::string before = m_strLastPicture.empty() ? "" : "; " + m_strLastPicture;
    if (record.bGrabFailed)
        ShowServiceStatus("Waiting for the camera (no picture at " + when +
                          "): " + (m_pWebCam ? m_pWebCam->LastCameraLine() : "") + before);
    else
        ShowServiceStatus("No picture stored at " + when + before);
}

void CMainFrame::PostMessage(unsigned nMsg, intptr_t wParam) {
    m_loop.Post([this, nMsg, wParam] { HandleMessage(nMsg, wParam); });
}

void CMainFrame::SendMessage(unsigned nMsg, intptr_t wParam) {
    m_loop.Send([this, nMsg, wParam] { HandleMessage(nMsg, wParam); });
}

void CMainFrame::HandleMessage(unsigned nMsg, intptr_t wParam) {
    switch (nMsg) {
    case WM_SNAPTHREADDONE:
        // The record is built again from the members, so it carries no bGrabFailed from a job.
        // RunCaptureJob posts its own record instead, to keep that result.
        OnSnapThreadDone(Record(JobSettings()));
        break;
    case WM_FTPTHREADDONE:
        OnFtpThreadDone(wParam != 0);
        break;
    case WM_SNAPONMAINTHREAD:
        // Runs the whole job on the loop's thread, which handles nothing else until the picture is
        // stored. The record can be rebuilt here because m_bSnapping keeps Snap from beginning
        // another capture in between.
        RunCaptureJob(Record(JobSettings()), m_pJobSettings);
        break;
    default:
        break; // the status window's close is the desktop view's business
    }
}

// An empty name means there is nothing to create and counts as success, for instance when an
// output path has no directory part. A directory that is already there is a success too.
int CMainFrame::MakeDirectory(const std::string& strDir) {
    if (strDir.empty())
        return 1;
    std::error_code ec;
    fs::create_directories(strDir, ec);
    if (!ec && fs::is_directory(strDir, ec))
        return 1;
    ShowStatus("*** ERROR *** cannot create the directory " + strDir + ": " +
               (ec ? ec.message() : std::string("not a directory")));
    return 0;
}

// The first directory that cannot be made ends the check, and the capture then grabs nothing, even
// if only the server root is at fault. A thumbnail directory with a '%' is left out: creating it
// as it stands would put the '%' into a real directory name.
int CMainFrame::PrepareOutputDirectories(const CSettings& settings,
                                         const std::string& strOutputPath) {
    std::vector<std::string> dirs{GetDirectoryPart(strOutputPath)};
    if (settings.m_bThumbnailGenerate &&
        settings.m_strThumbnailDirectory.find('%') == std::string::npos)
        dirs.push_back(settings.m_strThumbnailDirectory);
    if (settings.m_bServerEnabled)
        dirs.push_back(settings.m_strServerRootDir);
    for (const std::string& dir : dirs) {
        if (!MakeDirectory(dir))
            return 0;
    }
    return 1;
}

// Works on its own copy of the record and reports through it. It may run on a worker thread, so
// results reach the members only in OnSnapThreadDone.
void CMainFrame::RunCaptureJob(SCaptureRecord record, std::shared_ptr<const CSettings> pSettings) {
    const CSettings& settings = *pSettings;
    record.bOutputUnavailable = PrepareOutputDirectories(settings, record.strOutputPath) ? 0 : 1;
    // Called with 0 before the grab; OnSnapThreadDone makes the matching call with 1 once the
    // capture has been dealt with.
    m_services.DoCaptureControl(settings, record, 0, Hooks());
    if (m_pWebCam)
        m_pWebCam->SetFormat(settings.m_nFormat);
    ShowStatus("Snapping picture...");
    // Stays 0 when no grab was tried, so that Outcome can tell a missing directory from a camera
    // that gave no picture.
    record.bGrabFailed = 0;
    if (!record.bOutputUnavailable && m_pWebCam && !m_pWebCam->Grab())
        record.bGrabFailed = 1;
    else if (!record.bOutputUnavailable && m_pWebCam) {
        ShowStatus("saving image to " + record.strOutputPath + "...");
        m_pWebCam->StoreImage(record.strOutputPath);
        // The archive is pruned only after a new picture is ready; a failed store or grab prunes
        // nothing.
        if (m_pWebCam->IsImageReady())
            m_archive.Prune(settings, record.strOutputPath,
                            [this](const std::string& line) { ShowStatus(line); });
    }
    // Posted on success and failure alike: without the completion m_bSnapping would stay set and
    // no further capture could start.
    m_loop.Post([this, record] { OnSnapThreadDone(record); });
}

// Ends every capture on the loop's thread, including an offline picture. The steps build on each
// other: size, info file, web page, film, upload, and only then is the stored picture released.
void CMainFrame::OnSnapThreadDone(const SCaptureRecord& record) {
    Trace(3, "SnapThreadDone: thread complete");
    m_strOutputPath = record.strOutputPath;
    m_bOutputUnavailable = record.bOutputUnavailable;
    m_bLastCaptureStored = 0;
    EUploadState eUpload = EUploadState::None;
    if (m_pWebCam && m_pWebCam->IsImageReady() && !m_bOutputUnavailable) {
        m_bLastCaptureStored = 1;
        // Measured before the record is built in the next statement, so the info file gets this
        // picture's size and not the last one's.
        m_nLastFileSize = FileSizeOrZero(m_strOutputPath);
        const SCaptureRecord written = m_services.WriteInfoFile(Record(JobSettings()));
        // PublishWebImage copies the thumbnail and the extra formats from these paths, so they
        // must be set first.
        m_strInfoFilePath = written.strInfoFilePath;
        m_strThumbnailPath = written.strThumbnailPath;
        m_extraCopies = written.extraCopies;
        if (JobSettings().m_bServerEnabled)
            PublishWebImage();
        AddToFilm();
        const char* pszUpload = nullptr;
        // A picture that meets a running upload is skipped, not queued; the next one has its own
        // chance. Films are queued instead, in UploadFilm.
        if (m_bFtpBusy) {
            ShowStatus("*** FTP BUSY ***");
            pszUpload = "not uploaded (the last upload still runs)";
            eUpload = EUploadState::Skipped;
        } else if (m_settings.m_bFtpEnabled) {
            m_bFtpBusy = 1;
            m_services.StartUpload(m_settings, Record(m_settings), Hooks());
            pszUpload = "uploading";
            eUpload = EUploadState::Started;
        }
        ShowStatus("Done capturing and saving image");
        ShowCaptureServiceStatus(record, pszUpload);
    } else {
        ShowCaptureServiceStatus(record, nullptr);
    }
    // Nothing shows the picture from memory (the desktop reads the file):
    // between captures it would only hold a frame's worth of memory.
    if (m_pWebCam)
        m_pWebCam->ReleaseStoredPicture();
    // While an upload runs, the title is left for OnFtpThreadDone to reset.
    if (!m_bFtpBusy)
        SetTitle(kProductTitle);
    m_services.DoCaptureControl(JobSettings(), Record(JobSettings()), 1, Hooks());
    // Cleared before Snap is called below, which would otherwise return at once and end the
    // continuous cycle.
    m_bSnapping = 0;
    ++m_nCompletions;
    m_services.NoteCapture(Outcome(record, eUpload));
    m_view.UpdateCommands();
    if (!m_settings.m_bContinuous)
        m_view.StartTimer(kSnapTimerId, kSnapTimerPeriodMs);
    else if (m_bRunning)
        Snap();
}

// The first matching cause wins. A stored picture comes first, then a missing directory, since no
// grab was tried then. A failed grab counts as NoCamera if the camera never opened and as
// GrabFailed otherwise; what remains is a picture that was grabbed but not stored.
SCaptureOutcome CMainFrame::Outcome(const SCaptureRecord& record, EUploadState eUpload) {
    SCaptureOutcome outcome;
    if (m_bLastCaptureStored)
        outcome.eResult = ECaptureResult::Stored;
    else if (record.bOutputUnavailable)
        outcome.eResult = ECaptureResult::NoDirectory;
    else if (!m_pWebCam || (record.bGrabFailed && m_bCameraMissing))
        outcome.eResult = ECaptureResult::NoCamera;
    else if (record.bGrabFailed)
        outcome.eResult = ECaptureResult::GrabFailed;
    else
        outcome.eResult = ECaptureResult::StoreFailed;
    outcome.dwMillis = m_clock.GetTickCount() - record.dwSnapTick;
    outcome.tSnapTime = record.tSnapTime;
    outcome.nCounter = m_settings.m_nCounter;
    // m_nLastFileSize still holds the previous picture's size after a failure, so 0 is given
    // instead.
    outcome.nFileSize = m_bLastCaptureStored ? m_nLastFileSize : 0;
    outcome.strOutputPath = m_strOutputPath;
    outcome.eUpload = eUpload;
    outcome.eProtocol = UploadProtocolOf(m_settings.m_strFtpHost);
    return outcome;
}

void CMainFrame::OnFtpThreadDone(bool bSent) {
    ShowStatus("FTP thread done");
    // Cleared before the queue is looked at, or UploadFilm would only put the film back in it.
    m_bFtpBusy = 0;
    m_services.NoteUploadDone(bSent);
    SetTitle(kProductTitle);
    // A film's upload says nothing of the last picture's.
    if (!std::exchange(m_bFilmUploading, false) && !m_strLastPicture.empty())
        ShowServiceStatus(m_strLastPicture + (bSent ? ", uploaded" : ", upload failed"));
    // One film per finished upload: each one's end starts the next, in the order in which they
    // were queued.
    if (!m_filmsToUpload.empty()) {
        const std::string strFilm = m_filmsToUpload.front();
        m_filmsToUpload.pop_front();
        UploadFilm(strFilm);
    }
}

void CMainFrame::StartTimelapse() {
    // The old film is closed before a new one opens, as both may go to the same file when
    // EndConfigure restarts it.
    m_pTimelapse.reset();
    if (!m_settings.m_bTimelapseEnabled)
        return;
    auto pTimelapse = std::make_unique<CTimelapse>(
        STimelapseSettings::From(m_settings), m_clock,
        [this](const std::string& s) { ShowStatus(s); },
        [this](const std::string& strFilm) {
            // Posted, so that UploadFilm touches m_bFtpBusy and the queue on the loop's thread
            // only.
            m_loop.Post([this, strFilm] { UploadFilm(strFilm); });
        });
    // Kept only if it started; a null m_pTimelapse means that pictures go to no film.
    if (pTimelapse->Start())
        m_pTimelapse = std::move(pTimelapse);
}

void CMainFrame::AddToFilm() {
    int nWidth = 0;
    int nHeight = 0;
    std::vector<uint8_t> rgb;
    // The captioned picture the store has just saved, not the file read back.
    if (m_pTimelapse && m_pWebCam && m_pWebCam->CopyStoredPicture(nWidth, nHeight, rgb))
        m_pTimelapse->AddPicture(nWidth, nHeight, rgb.data(), m_tSnapTime);
}

// Pictures and films share the one upload slot, m_bFtpBusy. A film that finds it taken waits in
// m_filmsToUpload, as it will not be made again like the next picture.
void CMainFrame::UploadFilm(const std::string& strFilm) {
    if (!m_settings.m_bFtpEnabled)
        return;
    if (m_bFtpBusy) {
        m_filmsToUpload.push_back(strFilm);
        return;
    }
    // The film alone, under its own name, and no clock setting on the way;
    // the film's own pattern tells whether each period writes it again.
    CSettings settings = m_settings;
    settings.m_strFileName = m_settings.m_strTimelapseName;
    settings.m_bFtpUseFileName = 0;
    settings.m_bFtpSendInfoFile = 0;
    settings.m_bFtpSendThumbnail = 0;
    settings.m_bClockSync = 0;
    SCaptureRecord record;
    record.strOutputPath = strFilm;
    m_bFtpBusy = 1;
    // Tells OnFtpThreadDone that the result belongs to a film and must not be added to the last
    // picture's status line.
    m_bFilmUploading = true;
    m_services.StartUpload(settings, record, Hooks());
}

void CMainFrame::PostTitle(const std::string& strTitle) {
    m_loop.Post([this, strTitle] { SetTitle(strTitle); });
}

// The name is fixed for each format, so every capture replaces the one before. If the main copy
// fails, nothing else is published and m_tPublished keeps the time of the picture visitors still
// see.
int CMainFrame::PublishWebImage() {
    // Where this capture goes is part of the settings it was taken with.
    const CSettings& settings = JobSettings();
    const std::string strDestination =
        settings.m_strServerRootDir + "/capture." + settings.GetFormatExtension();
    CFileCopier copier(m_clock);
    if (!copier.SafeCopy(strDestination, m_strOutputPath)) {
        // Visitors keep seeing the previous picture: say so, and why.
        ShowStatus("*** ERROR *** publishing " + m_strOutputPath + " as " + strDestination + ": " +
                   copier.GetLastReason());
        return 0;
    }
    m_tPublished = m_tSnapTime;
    // The extra formats beside it ("capture.webp"), for a page's <picture>.
    for (const std::string& strCopy : m_extraCopies) {
        // Lower case, to match the "capture.webp" and "capture.avif" that PageValues looks for.
        // The cast to unsigned char is needed because tolower is undefined for negative values.
        std::string ext = GetFileExtension(strCopy);
        for (char& c : ext)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::string strTarget = settings.m_strServerRootDir + "/capture." + ext;
        if (!copier.SafeCopy(strTarget, strCopy))
            ShowStatus("*** ERROR *** publishing " + strCopy + " as " + strTarget + ": " +
                       copier.GetLastReason());
    }
    // The thumbnail beside it, for pages that show one.
    if (settings.m_bThumbnailGenerate && !m_strThumbnailPath.empty() &&
        settings.m_bUseTemplate)
        copier.SafeCopy(settings.m_strServerRootDir + "/" + PublishedThumbnailName(),
                        m_strThumbnailPath);
    // The template's page shows this capture's values.
    if (settings.m_bUseTemplate)
        WriteTemplatePage(settings, PageValues(), m_clock, false, nullptr);
    return 1;
}

// Used both for the copy and for the page's link, so the two cannot differ: an extension of "jpg"
// gives "capture_t.jpg".
std::string CMainFrame::PublishedThumbnailName() const {
    const std::string ext = GetFileExtension(m_strThumbnailPath);
    return ext.empty() ? "capture_t" : "capture_t." + ext;
}

// Addresses are relative to the server root. The template page is written after the copies in
// PublishWebImage, because the files found on disk decide what is offered here.
SPageValues CMainFrame::PageValues() const {
    SPageValues values;
    values.pattern.nCounter = m_settings.m_nCounter;
    values.pattern.nPreviousCounter = m_settings.m_nPreviousCounter;
    values.pattern.nImageWidth = m_settings.GetImageWidth();
    values.pattern.nImageHeight = m_settings.GetImageHeight();
    values.pattern.strOutputPath = m_strOutputPath;
    values.strPictureUrl = "capture." + m_settings.GetFormatExtension();
    // The formats a <picture> may offer: the picture itself and the extra
    // copies that are there to be served (a browser that picks a missing
    // one shows nothing, it does not fall back).
    std::vector<std::string> unknown;
    for (const int nFormat : ParseExtraFormats(m_settings.m_strExtraFormats, unknown)) {
        const std::string strUrl = nFormat == kOutputWebp ? "capture.webp" : "capture.avif";
        std::error_code ecCopy;
        if (nFormat == m_settings.m_nFormat ||
            fs::is_regular_file(m_settings.m_strServerRootDir + "/" + strUrl, ecCopy))
            (nFormat == kOutputWebp ? values.strWebpUrl : values.strAvifUrl) = strUrl;
    }
    if (m_settings.m_nFormat == kOutputWebp)
        values.strWebpUrl = values.strPictureUrl;
    else if (m_settings.m_nFormat == kOutputAvif)
        values.strAvifUrl = values.strPictureUrl;
    if (m_settings.m_bThumbnailGenerate && !m_strThumbnailPath.empty())
        values.strThumbnailUrl = PublishedThumbnailName();
    values.nIntervalSeconds = m_settings.GetSnapInterval();
    if (m_settings.m_bLiveView) {
        values.strLiveUrl = "live.mjpg";
        values.strLiveStillUrl = "live.jpg";
    }
    // The picture's time as the server knows it, for every viewer alike: the
    // capture's own, or that of a picture an earlier run published.
    time_t tPicture = m_tPublished;
    std::error_code ec;
    const std::string strPublished =
        m_settings.m_strServerRootDir + "/" + values.strPictureUrl;
    // Nothing published in this run yet: the file's modification time stands in, so a page written
    // at the start can still date an older picture.
    if (tPicture == 0 && fs::is_regular_file(strPublished, ec)) {
        struct stat st {};
        if (::stat(strPublished.c_str(), &st) == 0)
            tPicture = st.st_mtime;
    }
    if (tPicture != 0)
        values.strPictureTime = LocalPictureTime(tPicture);
    if (m_settings.m_bTimelapseEnabled &&
        fs::is_regular_file(m_settings.m_strServerRootDir + "/timelapse.mp4", ec))
        values.strFilmUrl = "timelapse.mp4";
    // No time is due while the camera is awaited.
    if (m_bWaitingForCamera)
        return values;
    const time_t tNow = m_clock.Now();
    time_t tNext = tNow;
    // Turns the second of the day back into a time: 52215 gives 14:30:15. With tm_isdst at -1,
    // mktime works out itself whether daylight saving applies.
    if (m_nBeginAtSecond != 0) {
        std::tm today = m_clock.LocalTime();
        today.tm_hour = m_nBeginAtSecond / 3600;
        today.tm_min = m_nBeginAtSecond / 60 % 60;
        today.tm_sec = m_nBeginAtSecond % 60;
        today.tm_isdst = -1;
        tNext = std::mktime(&today);
    } else if (!m_bStartNow && !m_settings.m_bContinuous && m_tSnapTime != 0) {
        // Never earlier than now: a capture at 1000 with an interval of 60 is due at 1060, but at
        // 1100 the page says 1100. In continuous mode, or before the first picture, the next time
        // is simply now.
        tNext = std::max(tNow, m_tSnapTime + m_nSnapInterval);
    }
    values.strNextTime = LocalPictureTime(tNext);
    return values;
}

void CMainFrame::InstallShippedTemplate() {
    const std::string strShipped = ShippedTemplatePath();
    if (strShipped.empty() || m_settings.m_strTemplateName.empty())
        return;
    const std::string strTarget =
        JoinPath(m_settings.m_strServerRootDir, m_settings.m_strTemplateName);
    std::error_code ec;
    // A template already there is kept, and a failed copy does not throw, so Start goes on either
    // way.
    fs::copy_file(strShipped, strTarget, fs::copy_options::skip_existing, ec);
}

// Uses the normal path of a capture: it takes a name and settings copy through BeginCapture and,
// if the service made a picture, ends in OnSnapThreadDone, where it is published like any other.
void CMainFrame::SetUpOfflineImage() {
    m_tSnapTime = m_clock.Now();
    SCaptureRecord record = BeginCapture();
    record.bOutputUnavailable = PrepareOutputDirectories(m_settings, record.strOutputPath) ? 0 : 1;
    m_bOutputUnavailable = record.bOutputUnavailable;
    if (m_services.SetUpOfflineImage(record))
        m_loop.Post([this, record] { OnSnapThreadDone(record); });
}

// The values whose change makes EndConfigure reload the device. The negative setting is not among
// them; it is only handed to the camera.
CMainFrame::DeviceValues CMainFrame::CurrentDeviceValues() const {
    return {m_settings.GetImageWidth(), m_settings.GetImageHeight(), m_settings.m_nRedValue,
            m_settings.m_nGreenValue,   m_settings.m_nBlueValue,     m_settings.m_nBrightness,
            m_settings.m_nContrast,     m_settings.m_nSnappyPort,    m_settings.m_nSnappyMode};
}

// Must run before the sheets write to the settings, as EndConfigure compares against this copy.
void CMainFrame::BeginConfigure() {
    m_configBefore = CurrentDeviceValues();
}

// The interval and the capture size are taken over even without confirmation; the film, the
// colours and the device reload need it.
void CMainFrame::EndConfigure(int bConfirmed) {
    m_nSnapInterval = m_settings.GetSnapInterval();
    // The film's worker has a copy of its settings and of the schedule: a
    // change starts it again, and it goes on with the open film when the
    // film's name and period stay the same.
    const bool bFilms = m_settings.m_bTimelapseEnabled != 0;
    // With a film open, switching films off or changing their settings counts as a change. With
    // none open, films being enabled is enough, so confirming the sheets also retries a film that
    // could not start.
    const bool bFilmsChanged =
        m_pTimelapse ? !bFilms || m_pTimelapse->Settings() != STimelapseSettings::From(m_settings)
                     : bFilms;
    if (bConfirmed && m_bRunning && bFilmsChanged)
        StartTimelapse();
    if (!m_pWebCam)
        return;
    m_pWebCam->SetCaptureSize(m_settings.GetImageWidth(), m_settings.GetImageHeight());
    if (!bConfirmed)
        return;
    IDeviceApi& camera = m_pWebCam->Camera();
    camera.SetColorBalance(m_settings.m_nRedValue, m_settings.m_nGreenValue,
                           m_settings.m_nBlueValue);
    camera.SetNegative(m_settings.m_bNegative);
    // A camera with its own dialogs is not given contrast and brightness from these settings.
    if (camera.HasOwnDialogs() != 1) {
        camera.SetContrast(m_settings.m_nContrast);
        camera.SetBrightness(m_settings.m_nBrightness);
    }
    camera.SetParameter(IDeviceApi::kPortParameter, m_settings.m_nSnappyPort);
    camera.SetParameter(IDeviceApi::kModeParameter, m_settings.m_nSnappyMode);
    // Nothing is open to take the values: the next open pushes them all.
    if (CurrentDeviceValues() == m_configBefore || !m_bDeviceReady)
        return;
    // Reached only when a device value differs from BeginConfigure's copy and the camera is open,
    // so a change to a file name, say, does not disturb it.
    Trace(3, "CMainFrame::Config: updating webcam...");
    if (!m_pWebCam->ApplySettings()) {
        m_view.ShowError("Error reloading/initializing Snappy's SNAPNTSC.DLL");
        m_bRunning = 0;
        m_bDeviceReady = 0;
        m_view.UpdateCommands();
    }
}
