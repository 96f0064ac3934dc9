// SPDX-License-Identifier: GPL-3.0-or-later
// A main window driven by hand: a recording view, a loop whose posts and
// threads run only when the test says so, a scripted capture device and
// recording services, all on one fake clock.
#pragma once

#include "Clock.h"
#include "MainFrame.h"
#include "Messages.h"
#include "NullCaptureDevice.h"
#include "Settings.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

// Everything the frame did that a user or a peer could see, in order.
struct CEventLog {
    std::mutex mutex;
    std::vector<std::string> events;
    void Add(const std::string& e) {
        std::lock_guard lock(mutex);
        events.push_back(e);
    }
    // The events that start with prefix, prefix removed.
    std::vector<std::string> With(const std::string& prefix) {
        std::lock_guard lock(mutex);
        std::vector<std::string> out;
        for (const auto& e : events)
            if (e.rfind(prefix, 0) == 0)
                out.push_back(e.substr(prefix.size()));
        return out;
    }
    void Clear() {
        std::lock_guard lock(mutex);
        events.clear();
    }
};

class CRecordingView : public IMainView {
public:
    explicit CRecordingView(CEventLog& log) : m_log(log) {}
    void SetTitle(const std::string& text) override { m_log.Add("title:" + text); }
    void AddStatusLine(const std::string& text) override { m_log.Add("status:" + text); }
    void ShowCountdown(int seconds) override { m_log.Add("countdown:" + std::to_string(seconds)); }
    void ShowWaitingMark(bool visible) override { m_log.Add(visible ? "wait:on" : "wait:off"); }
    void ShowError(const std::string& text) override { m_log.Add("error:" + text); }
    void ShowServiceStatus(const std::string& text) override { m_log.Add("service:" + text); }
    void StartTimer(int, uint32_t) override {
        m_bTimer = true;
        m_log.Add("timer:start");
    }
    void KillTimer(int) override {
        m_bTimer = false;
        m_log.Add("timer:kill");
    }
    bool m_bTimer = false;

private:
    CEventLog& m_log;
};

// Posted calls and started threads wait in queues; sends run at once (the
// "worker" bodies run on the test thread, so a send is already on it). Real
// workers (the film's) may post from their own threads.
class CManualLoop : public IFrameLoop {
public:
    void Post(std::function<void()> call) override { Queue(std::move(call)); }
    void Send(std::function<void()> call) override { call(); }
    void StartThread(std::function<void()> body) override { Queue(std::move(body)); }
    // Runs queued work, including work it queues, up to a bound.
    int RunPending(int nMax = 100) {
        int n = 0;
        for (; n < nMax; ++n) {
            std::function<void()> call;
            {
                std::lock_guard lock(m_mutex);
                if (m_queue.empty())
                    break;
                call = std::move(m_queue.front());
                m_queue.pop_front();
            }
            call();
        }
        return n;
    }
    bool Idle() const {
        std::lock_guard lock(m_mutex);
        return m_queue.empty();
    }

private:
    void Queue(std::function<void()> call) {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(call));
    }
    mutable std::mutex m_mutex;
    std::deque<std::function<void()>> m_queue;
};

class CScriptedDevice : public CNullCaptureDevice {
public:
    explicit CScriptedDevice(CEventLog& log) : m_log(log) { m_camera.m_strInterface = "scripted"; }
    int IsInitialized() override { return m_bInitialized; }
    int Grab() override {
        m_log.Add("grab");
        if (!m_bGrabWorks)
            m_bImageReady = 0;
        return m_bGrabWorks;
    }
    int StoreImage(const std::string& strPath) override {
        if (m_bThumbnailLine)
            m_log.Add("status:Generating thumbnail image...");
        m_bImageReady = m_bStoreWorks;
        m_bPictureHeld = m_bStoreWorks;
        if (m_bStoreWorks)
            std::ofstream(strPath) << "picture " << ++m_nStored;
        return m_bStoreWorks;
    }
    int IsImageReady() override { return m_bImageReady; }
    int ApplySettings() override { return m_bApplyWorks; }
    int Reopen() override {
        m_log.Add("reopen");
        m_bInitialized = m_bOpenWorks;
        return m_bInitialized;
    }
    std::string LastCameraLine() override { return m_strCameraLine; }
    // A mid-grey picture of m_nPictureWidth x m_nPictureHeight, when set,
    // until it is released.
    bool CopyStoredPicture(int& nWidth, int& nHeight, std::vector<uint8_t>& rgb) override {
        if (m_nPictureWidth == 0 || !m_bImageReady || !m_bPictureHeld)
            return false;
        nWidth = m_nPictureWidth;
        nHeight = m_nPictureHeight;
        rgb.assign(static_cast<size_t>(nWidth) * nHeight * 3, 128);
        return true;
    }
    void ReleaseStoredPicture() override {
        m_log.Add("release");
        m_bPictureHeld = false;
    }

    int m_nPictureWidth = 0, m_nPictureHeight = 0;
    int m_bOpenWorks = 1;
    std::string m_strCameraLine;
    int m_bInitialized = 1, m_bGrabWorks = 1, m_bStoreWorks = 1;
    int m_bApplyWorks = 1, m_bThumbnailLine = 0, m_bImageReady = 0, m_nStored = 0;
    bool m_bPictureHeld = false;

private:
    CEventLog& m_log;
};

class CRecordingServices : public IFrameServices {
public:
    // settings: the frame's own, which the real device and picture steps keep.
    CRecordingServices(CEventLog& log, const CSettings& settings, std::string strOutputDir)
        : m_log(log), m_settings(settings), m_strOutputDir(std::move(strOutputDir)) {}

    std::unique_ptr<ICaptureDevice> CreateCaptureDevice(CSettings&, const SFrameHooks&) override {
        auto device = std::make_unique<CScriptedDevice>(m_log);
        device->m_bInitialized = device->m_bOpenWorks = m_bCameraThere;
        m_pDevice = device.get();
        return device;
    }
    SCaptureRecord CreateOutputName(CSettings&, const SCaptureRecord& record,
                                    const SFrameHooks&) override {
        SCaptureRecord named = record;
        named.strOutputPath = m_strOutputDir + "/out" + std::to_string(++m_nNames) + ".jpg";
        m_log.Add("name");
        return named;
    }
    SCaptureRecord WriteInfoFile(const SCaptureRecord& record) override {
        SCaptureRecord written = record;
        written.extraCopies = m_extraCopies; // as the picture steps made them
        if (!m_settings.m_bWriteInfoFile)
            return written;
        m_log.Add("info");
        written.strInfoFilePath = record.strOutputPath + ".txt";
        return written;
    }
    int SetUpOfflineImage(const SCaptureRecord& record) override {
        const std::string& strFile = m_settings.m_strOfflineFileName;
        if (!std::filesystem::exists(strFile)) {
            m_log.Add("offline:missing");
            return 0;
        }
        m_log.Add("offline:copied");
        std::filesystem::copy_file(strFile, record.strOutputPath,
                                   std::filesystem::copy_options::overwrite_existing);
        return 1;
    }
    // The settings the real step reads, and where in the capture it ran.
    void DoCaptureControl(const CSettings& s, const SCaptureRecord&, int bPost,
                          const SFrameHooks&) override {
        const int bUrl = bPost ? s.m_bPostCallUrl : s.m_bPreCallUrl;
        const int bRun = bPost ? s.m_bPostRun : s.m_bPreRun;
        if (bUrl || bRun)
            m_log.Add(std::string(bPost ? "control:post" : "control:pre") + (bUrl ? " url" : "") +
                      (bRun ? " run" : ""));
    }
    void StartUpload(const CSettings& settings, const SCaptureRecord& record,
                     const SFrameHooks& frame) override {
        m_log.Add("upload");
        m_uploadSettings = std::make_shared<CSettings>(settings);
        m_uploaded = record;
        m_uploadDone = frame.uploadDone;
    }
    void PlaySoundFile(const std::string& strFile) override { m_log.Add("sound:" + strFile); }
    int StartWebServer() override {
        m_log.Add("server:start");
        return 1;
    }
    int StopWebServer() override {
        m_log.Add("server:stop");
        return 1;
    }
    void Trace(int nLevel, const std::string& strText) override {
        m_log.Add("trace" + std::to_string(nLevel) + ":" + strText);
    }

    CScriptedDevice* m_pDevice = nullptr;
    // Whether the next device made opens its camera.
    int m_bCameraThere = 1;
    // The last upload's record and the end it reports through.
    SCaptureRecord m_uploaded;
    std::shared_ptr<CSettings> m_uploadSettings;
    std::function<void(bool)> m_uploadDone;
    // The extra web copies the picture steps made for each capture.
    std::vector<std::string> m_extraCopies;

private:
    CEventLog& m_log;
    const CSettings& m_settings;
    std::string m_strOutputDir;
    int m_nNames = 0;
};

// A temporary program directory with a settings record on a fake clock that
// shows local time in UTC.
class CCycleTest : public ::testing::Test {
public:
    // Friday 18 December 2026, 10:00:00 UTC.
    static constexpr time_t kFriday10h = 1797588000;

protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        m_tempDir.Clear(); // table tests run SetUp again for each case
        std::filesystem::create_directories(m_dir / "keys");
        m_clock.SetNow(kFriday10h);
        m_clock.Advance(1000000); // ticks well past any interval
        m_pSettings =
            std::make_unique<CSettings>(m_dir.string(), (m_dir / "keys").string(), &m_clock);
        m_pSettings->m_nDuration = 10;
        m_pSettings->m_nDurationUnits = 0;
        m_pSettings->m_strServerRootDir = (m_dir / "WebDocs").string();
        m_pSettings->m_strDirectory = (m_dir / "Images").string();
        m_pSettings->m_strThumbnailDirectory = (m_dir / "Images").string();
        m_services =
            std::make_unique<CRecordingServices>(m_log, *m_pSettings, (m_dir / "Images").string());
    }
    void TearDown() override {
        m_pFrame.reset();
        m_tempDir.Clear();
    }

    CMainFrame& MakeFrame() {
        m_pFrame = std::make_unique<CMainFrame>(*m_pSettings, m_view, m_loop, *m_services, m_clock);
        m_log.Clear();
        return *m_pFrame;
    }
    CScriptedDevice& Device() { return *m_services->m_pDevice; }

    // One timer tick 250 ms after the last, then whatever it started.
    void Tick() {
        m_clock.Advance(kSnapTimerPeriodMs);
        if (m_view.m_bTimer)
            m_pFrame->OnTimer(kSnapTimerId);
        m_loop.RunPending();
    }
    void TickFor(uint32_t ms) {
        for (uint32_t t = 0; t < ms; t += kSnapTimerPeriodMs)
            Tick();
    }
    int Captures() { return static_cast<int>(m_log.With("grab").size()); }

    CTempDir m_tempDir{"pictova-cycle"};
    std::filesystem::path m_dir{m_tempDir.Root()};
    CFakeClock m_clock;
    CEventLog m_log;
    CRecordingView m_view{m_log};
    CManualLoop m_loop;
    std::unique_ptr<CSettings> m_pSettings;
    std::unique_ptr<CRecordingServices> m_services;
    std::unique_ptr<CMainFrame> m_pFrame;
};
