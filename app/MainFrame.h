// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's capture cycle: start and stop, the interval timer and its
// countdown, the schedule gate with the offline picture, one capture at a
// time on a worker thread (or the UI thread when the device asks for it), the
// completion of a capture and the upload. It holds no widgets: everything the
// user sees goes through IMainView, every tick and local time through IClock.
#pragma once

#include "ArchivePruner.h"
#include "CaptureDevice.h"
#include "CaptureRecord.h"
#include "Clock.h"
#include "FrameLoop.h"
#include "FrameServices.h"
#include "MainView.h"
#include "Timelapse.h"
#include "WebPage.h"

#include <cstdint>
#include <ctime>
#include <deque>
#include <memory>
#include <string>

class CSettings;

// Result of the start dialog ("Starting Snapping...").
struct CStartChoice {
    int bNow = 1;           // "Start automatic snapping now"
    int nBeginAtSecond = 0; // otherwise: seconds after local midnight
    int nHour = 0;
    int nMinute = 0;

    // The dialog's opening values: now, at the next minute.
    static CStartChoice Initial(const std::tm& now);
    // The time of day the user chose must not lie in the past (equal is fine).
    static bool IsStartTimeValid(const CStartChoice& choice, const std::tm& now);
};

class CMainFrame {
public:
    CMainFrame(CSettings& settings, IMainView& view, IFrameLoop& loop, IFrameServices& services,
               IClock& clock = SystemClock());
    ~CMainFrame();
    CMainFrame(const CMainFrame&) = delete;
    CMainFrame& operator=(const CMainFrame&) = delete;

    // ---- Commands ----
    // The Start command after its dialog was confirmed.
    void OnStartCommand(const CStartChoice& choice);
    void Start();
    void Stop();
    void Snap();
    // The general configuration sheet around the device update; bConfirmed
    // is whether the sheet was closed with OK (it has saved the profile then).
    // The sheet itself is shown by the caller between BeginConfigure and
    // EndConfigure.
    void BeginConfigure();
    void EndConfigure(int bConfirmed);
    // Opens the camera again from Device (IMAGE), after the source was
    // chosen anew; 1 when it opened. Not while a capture runs.
    int ReopenDevice();

    void OnTimer(int nId);
    // Posted and sent messages of the window.
    void PostMessage(unsigned nMsg, intptr_t wParam = 0);
    void SendMessage(unsigned nMsg, intptr_t wParam = 0);

    // ---- Operations of the capture ----
    void ShowStatus(const std::string& strText);
    void Trace(int nLevel, const std::string& strText);
    int PublishWebImage();
    // The run's timelapse film, when Timelapse (Enable) is set and a film
    // can be made: each stored picture goes to it from memory.
    void StartTimelapse();
    void AddToFilm();
    // A closed film goes out like a picture, under its own name.
    void UploadFilm(const std::string& strFilm);
    // The values a page template shows for the current capture.
    SPageValues PageValues() const;
    void SetUpOfflineImage();

    // A service and the desktop wait for their camera: with bWait set, a
    // camera that cannot be opened does not keep the cycle from starting. The
    // cycle then tries it again every second and takes its first picture once
    // it opens.
    void SetWaitForCamera(int bWait) { m_bWaitForCamera = bWait; }
    int IsWaitingForCamera() const { return m_bWaitingForCamera; }

    // Enabled state of the cycle's commands. Without its camera a cycle
    // that waits for one may still start.
    int CanStart() const {
        return !m_bRunning && !m_bSnapping &&
               (m_bDeviceReady || (m_bCameraMissing && m_bWaitForCamera));
    }
    int CanSnap() const { return !m_bRunning && !m_bSnapping && m_bDeviceReady; }
    int CanConfigure() const { return !m_bRunning && !m_bSnapping; }

    const std::string& GetOutputPath() const { return m_strOutputPath; }
    void SetOutputPath(const std::string& strPath) { m_strOutputPath = strPath; }
    void SetThumbnailPath(const std::string& strPath) { m_strThumbnailPath = strPath; }
    const std::string& GetThumbnailPath() const { return m_strThumbnailPath; }
    void SetInfoFilePath(const std::string& strPath) { m_strInfoFilePath = strPath; }
    const std::string& GetInfoFilePath() const { return m_strInfoFilePath; }
    int GetLastFileSize() const { return m_nLastFileSize; }
    uint32_t GetLastSnapTick() const { return m_dwLastSnapTick; }
    int GetSnapInterval() const { return m_nSnapInterval; }
    const std::string& GetTitle() const { return m_strTitle; }
    // Sets the title from any thread (the upload thread's title changes).
    void PostTitle(const std::string& strTitle);
    int IsRunning() const { return m_bRunning; }
    int IsSnapping() const { return m_bSnapping; }
    int IsFtpBusy() const { return m_bFtpBusy; }
    // The program is stopping: a running upload ends now, not at its limit.
    void CancelUploads() { m_services.CancelUploads(); }
    int IsDeviceReady() const { return m_bDeviceReady; }
    // The camera Device (IMAGE) names could not be opened (none connected,
    // or not this one).
    int IsCameraMissing() const { return m_bCameraMissing; }
    // The outcome of the last completion: 1 when its picture was published.
    int LastCaptureStored() const { return m_bLastCaptureStored; }
    int GetCompletions() const { return m_nCompletions; }

    CSettings& Settings() { return m_settings; }
    // The settings of the capture job under way (or the last one): a copy
    // taken on the UI thread when it started, read by the job's own steps.
    const CSettings& JobSettings() const { return *m_pJobSettings; }
    IClock& Clock() { return m_clock; }
    IFrameLoop& Loop() { return m_loop; }
    ICaptureDevice* WebCam() { return m_pWebCam.get(); }
    // The camera, for everything but the capture steps; null without one.
    IDeviceApi* Camera() { return m_pWebCam ? &m_pWebCam->Camera() : nullptr; }

private:
    // The current capture as a record, its numbers from settings; UI thread.
    SCaptureRecord Record(const CSettings& settings) const;
    // What the services call back through, each posted to the UI thread.
    SFrameHooks Hooks();
    // Names the next capture and takes the job's settings copy; UI thread.
    SCaptureRecord BeginCapture();
    // The capture job's steps, on the values it was started with; it ends
    // by posting its record to OnSnapThreadDone.
    void RunCaptureJob(SCaptureRecord record, std::shared_ptr<const CSettings> pSettings);
    // The thumbnail's name in the document root.
    std::string PublishedThumbnailName() const;
    // A new document root gets the page template the program ships.
    void InstallShippedTemplate();
    void HandleMessage(unsigned nMsg, intptr_t wParam);
    void OnSnapThreadDone(const SCaptureRecord& record);
    void OnFtpThreadDone(bool bSent);
    // What the completion of record came to, for the services.
    SCaptureOutcome Outcome(const SCaptureRecord& record, EUploadState eUpload);
    void SetTitle(const std::string& strTitle);
    // While the camera is awaited: tries it again when a second has passed
    // since the last try; 1 once it is open.
    int TryCamera();
    // The service manager's line, sent only when it changes.
    void ShowServiceStatus(const std::string& strText);
    // The service manager's line after a capture and after its upload.
    void ShowCaptureServiceStatus(const SCaptureRecord& record, const char* pszUpload);
    // Creates the capture device object from the settings' source.
    void CreateDevice();
    // Creates the directories a capture writes into; 0 (with a status line)
    // when one cannot be made.
    int PrepareOutputDirectories(const CSettings& settings, const std::string& strOutputPath);
    int MakeDirectory(const std::string& strDir);

    CSettings& m_settings;
    std::shared_ptr<const CSettings> m_pJobSettings;
    IMainView& m_view;
    IFrameLoop& m_loop;
    IFrameServices& m_services;
    IClock& m_clock;

    std::unique_ptr<ICaptureDevice> m_pWebCam;
    int m_nLastFileSize = 0;
    int m_bStartNow = 0;
    int m_bFtpBusy = 0;
    int m_nBeginAtSecond = 0;
    int m_nSecondsToSnap = 0;
    int m_bShowImages = 0;
    int m_bDeviceReady = 0;
    int m_bCameraMissing = 0;
    int m_bSnapping = 0;
    std::string m_strOutputPath;
    std::string m_strThumbnailPath;
    std::vector<std::string> m_extraCopies; // of the last stored capture
    std::string m_strInfoFilePath;
    uint32_t m_dwLastSnapTick = 0;
    int m_nSnapInterval = 0;
    int m_bRunning = 0;
    std::string m_strTitle;

    // Set while a tick is handled, so a tick that arrives meanwhile is dropped.
    int m_bTimerGuard = 0;
    // One offline delivery per stretch outside the schedule.
    int m_bOfflinePending = 1;
    // This capture could not get its output directory: not published.
    int m_bOutputUnavailable = 0;
    int m_bLastCaptureStored = 0;
    int m_bWaitForCamera = 0;
    int m_bWaitingForCamera = 0;
    uint32_t m_dwLastCameraTry = 0;
    // When the current capture began (wall clock), and the last one stored.
    time_t m_tSnapTime = 0;
    // When the picture this run published last was taken; 0 before.
    time_t m_tPublished = 0;
    std::string m_strLastPicture;
    std::string m_strServiceStatus;
    int m_nCompletions = 0;
    // Keep Days and Keep Count after each stored picture; used by the capture
    // job only, one at a time.
    CArchivePruner m_archive{m_clock};
    std::unique_ptr<CTimelapse> m_pTimelapse;
    // Closed films waiting for the upload in progress, oldest first.
    std::deque<std::string> m_filmsToUpload;
    bool m_bFilmUploading = false; // the upload in progress is a film's

    // Values remembered by BeginConfigure.
    struct DeviceValues {
        int nWidth, nHeight, nRed, nGreen, nBlue, nBrightness, nContrast, nPort, nMode;
        bool operator==(const DeviceValues&) const = default;
    };
    DeviceValues CurrentDeviceValues() const;
    DeviceValues m_configBefore{};
};
