// SPDX-License-Identifier: GPL-3.0-or-later
#include "CycleFixture.h"

#include <algorithm>

namespace {

// Drives CMainFrame by hand through the CCycleTest fixture. A test changes the settings, calls
// MakeFrame, which also empties the event log, and then moves time with Tick or drains the queue
// with RunPending. Snap and the timer only queue a capture, so a test can step in between its
// start, its run and its completion. Results are read back from the shared log by prefix, from the
// frame's state and from files in the temporary directory. The scripted device is created along
// with the frame, so its switches are set after MakeFrame.
std::vector<std::string> Distinct(const std::vector<std::string>& v) {
    std::vector<std::string> out;
    // Only neighbouring repeats are merged, since a title may be set again at each tick: a, a, b,
    // a becomes a, b, a.
    for (const auto& s : v)
        if (out.empty() || out.back() != s)
            out.push_back(s);
    return out;
}

std::string CountdownTitle(int n) {
    return std::to_string(n) + " sec to snap...";
}

} // namespace

// The titles between two captures, for the interval of each case.
TEST_F(CCycleTest, CountdownTitlesFollowTheInterval) {
    struct Case {
        int nInterval;
        int nFirstCountdown; // first countdown title after a capture
    } cases[] = {{10, 10}, {60, 29}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nInterval);
        m_pSettings->m_nDuration = c.nInterval;
        CMainFrame& frame = MakeFrame();
        frame.Start();
        Tick(); // every start captures at its first tick
        ASSERT_EQ(Captures(), 1);
        m_log.Clear();
        TickFor(c.nInterval * 1000);

        std::vector<std::string> expected;
        for (int n = c.nFirstCountdown; n >= 1; --n)
            expected.push_back(CountdownTitle(n));
        expected.push_back("Snapping picture...");
        auto titles = Distinct(m_log.With("title:"));
        titles.resize(std::min(titles.size(), expected.size()));
        EXPECT_EQ(titles, expected);
        EXPECT_EQ(Captures(), 1);
        // Until then the title keeps the text the capture left ("Pictova").
        const auto events = m_log.With("");
        const auto firstTitle = std::find_if(events.begin(), events.end(),
                                             [](auto& e) { return e.rfind("title:", 0) == 0; });
        const auto bar = std::find(events.begin(), events.end(),
                                   "countdown:" + std::to_string(c.nFirstCountdown + 1));
        if (c.nFirstCountdown < c.nInterval) {
            EXPECT_LT(bar, firstTitle);
        }
        frame.Stop();
    }
}

TEST_F(CCycleTest, StartNowCapturesAtTheFirstTickWhateverTheInterval) {
    m_pSettings->m_nDuration = 3600;
    CMainFrame& frame = MakeFrame();
    frame.OnStartCommand(CStartChoice{});
    EXPECT_EQ(Captures(), 0);
    Tick();
    EXPECT_EQ(Captures(), 1);
    // One minute of an hour's interval: a second capture here would mean that the interval was not
    // restarted by the first.
    TickFor(60 * 1000);
    EXPECT_EQ(Captures(), 1) << "the interval counts from that capture";
}

// A service started at boot: the tick count is far below a daily interval.
// However the cycle is started, its first picture comes at the first tick and
// the next one a whole interval later.
TEST_F(CCycleTest, EveryStartCapturesAtOnceThenAnIntervalApart) {
    m_pSettings->m_nDuration = 24;
    m_pSettings->m_nDurationUnits = 2; // hours
    ASSERT_LT(m_clock.GetTickCount(), 24u * 3600 * 1000);
    struct Case {
        const char* name;
        std::function<void(CMainFrame&)> start;
    } cases[] = {
        {"--headless and Auto Start", [](CMainFrame& f) { f.Start(); }},
        {"start dialog, now", [](CMainFrame& f) { f.OnStartCommand(CStartChoice{}); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CMainFrame& frame = MakeFrame();
        c.start(frame);
        Tick();
        EXPECT_EQ(Captures(), 1);
        m_log.Clear();
        TickFor(10 * 1000);
        EXPECT_EQ(Captures(), 0);
        EXPECT_EQ(m_log.With("countdown:").back(), std::to_string(24 * 3600 - 10 + 1));
        EXPECT_TRUE(m_log.With("title:").empty()) << "a day away is not counted in the title";
        frame.Stop();
    }
}

// A service whose camera is not there at its start keeps running: one line,
// a try every second, and the first picture as soon as the camera opens.
TEST_F(CCycleTest, AServiceWaitsForItsCameraAndCapturesOnceItOpens) {
    m_pSettings->m_nDuration = 60;
    m_services->m_bCameraThere = 0;
    CMainFrame& frame = MakeFrame();
    Device().m_strCameraLine = "Camera: no camera was found";
    frame.SetWaitForCamera(1);
    frame.Start();
    EXPECT_TRUE(frame.IsRunning());
    EXPECT_TRUE(frame.IsWaitingForCamera());
    TickFor(5000);
    EXPECT_EQ(m_log.With("status:"),
              std::vector<std::string>{"Waiting for the camera; it is tried again every second"});
    EXPECT_EQ(m_log.With("service:"),
              std::vector<std::string>{"Waiting for the camera: Camera: no camera was found"});
    EXPECT_EQ(m_log.With("reopen").size(), 5u);
    EXPECT_EQ(Captures(), 0);
    EXPECT_TRUE(m_log.With("name").empty()) << "a try is no capture: the counter stays";

    m_log.Clear();
    Device().m_bOpenWorks = 1;
    TickFor(1000);
    EXPECT_FALSE(frame.IsWaitingForCamera());
    EXPECT_EQ(Captures(), 1) << "the picture of the start comes at once";
    EXPECT_EQ(m_log.With("status:").front(), "Camera ready: scripted");
    EXPECT_EQ(m_log.With("service:"),
              std::vector<std::string>{"Last picture 2026-12-18 10:16:46 UTC, 320x240, 9 bytes"});
    m_log.Clear();
    TickFor(59 * 1000);
    EXPECT_EQ(Captures(), 0);
    TickFor(1000);
    EXPECT_EQ(Captures(), 1);
    EXPECT_TRUE(m_log.With("reopen").empty());
    frame.Stop();
}

// A cycle that is not told to wait (--snap) does not start without its
// camera.
TEST_F(CCycleTest, ACycleThatDoesNotWaitNeedsItsCamera) {
    m_services->m_bCameraThere = 0;
    CMainFrame& frame = MakeFrame();
    EXPECT_FALSE(frame.CanStart());
    EXPECT_FALSE(frame.IsWaitingForCamera());
}

// What a service manager is told after each capture and its upload.
TEST_F(CCycleTest, TheServiceStatusNamesTheLastPictureAndItsUpload) {
    m_pSettings->m_bFtpEnabled = 1;
    CMainFrame& frame = MakeFrame();
    frame.Snap();
    m_loop.RunPending();
    ASSERT_TRUE(m_services->m_uploadDone);
    m_services->m_uploadDone(false);
    m_loop.RunPending();
    Device().m_bGrabWorks = 0;
    Device().m_strCameraLine = "Camera: the camera was unplugged";
    frame.Snap();
    m_loop.RunPending();
    const std::string picture = "Last picture 2026-12-18 10:16:40 UTC, 320x240, 9 bytes";
    EXPECT_EQ(m_log.With("service:"),
              (std::vector<std::string>{
                  picture + ", uploading", picture + ", upload failed",
                  "Waiting for the camera (no picture at 2026-12-18 10:16:40 UTC): Camera: the "
                  "camera was unplugged; " +
                      picture}));
}

TEST_F(CCycleTest, StartTimeCountsDownOnTheBarThenCapturesAndTheIntervalFollows) {
    m_pSettings->m_nDuration = 60;
    m_clock.SetNow(kFriday10h + 3 * 3600 + 58 * 60 + 30); // 13:58:30
    CMainFrame& frame = MakeFrame();
    CStartChoice choice;
    choice.bNow = 0;
    choice.nHour = 14;
    // The start time is a second of the day: 14 x 3600 is 50400.
    choice.nBeginAtSecond = 14 * 3600;
    frame.OnStartCommand(choice);
    Tick();
    // From 13:58:30 to 14:00:00 is 90 seconds.
    EXPECT_EQ(m_log.With("countdown:").front(), "90");
    // The mark is switched on once, not again at each tick.
    EXPECT_EQ(m_log.With("wait:"), std::vector<std::string>{"on"});

    // With the tick above this makes 359 ticks, or 89.75 seconds, so the clock stands at
    // 13:59:59.75.
    TickFor(90 * 1000 - 500);
    EXPECT_EQ(Captures(), 0) << "13:59:59.x is still before the start time";
    m_log.Clear();
    // Two ticks, to 14:00:00.00 and 14:00:00.25; the start time is reached in the first.
    TickFor(500);
    EXPECT_EQ(Captures(), 1);
    EXPECT_EQ(m_log.With("wait:"), std::vector<std::string>{"off"});
    // This ends 149.25 seconds after the command, short of the 150 at which the next capture can
    // be due at the earliest.
    TickFor(59 * 1000);
    EXPECT_EQ(Captures(), 1);
    // Five more ticks reach 150.5 seconds, past the due time whichever of the two ticks took the
    // first capture.
    TickFor(1250);
    EXPECT_EQ(Captures(), 2);
}

TEST_F(CCycleTest, ContinuousModeChainsCapturesUntilStopWithoutATimer) {
    m_pSettings->m_bContinuous = 1;
    m_pSettings->m_bServerEnabled = 1;
    CMainFrame& frame = MakeFrame();
    frame.Start();
    // A capture takes one job and one completion, and the completion queues the next job, so five
    // steps hold at least two captures.
    for (int i = 0; i < 5; ++i)
        m_loop.RunPending(1); // one job or one completion at a time
    EXPECT_GE(Captures(), 2);
    // The chain must be driven by the completions alone.
    EXPECT_TRUE(m_log.With("timer:").empty());
    frame.Stop();
    const int nAtStop = Captures();
    // Work queued by other work runs here too. A chain that did not end would go on until
    // RunPending's bound of 100 calls and fail the count below instead of hanging.
    m_loop.RunPending();
    EXPECT_LE(Captures(), nAtStop + 1) << "the capture in progress ends the chain";
    EXPECT_FALSE(frame.IsSnapping());
    // The web server follows Start and Stop, not the single captures: one start and one stop for
    // the whole chain.
    EXPECT_EQ(m_log.With("server:"), (std::vector<std::string>{"start", "stop"}));
}

TEST_F(CCycleTest, SnapWhileStoppedTakesOnePictureAndLeavesIdleTicks) {
    CMainFrame& frame = MakeFrame();
    frame.Snap();
    frame.Snap(); // a capture is in progress: ignored
    m_loop.RunPending();
    EXPECT_EQ(Captures(), 1);
    EXPECT_TRUE(m_view.m_bTimer) << "the completion restarts the timer";
    // Three of the fixture's 10 second intervals pass; the timer runs, but a frame that was never
    // started takes no timed pictures.
    TickFor(30 * 1000);
    EXPECT_EQ(Captures(), 1);
    EXPECT_FALSE(frame.IsRunning());
}

// A capture works with the settings of the moment it started: Internet
// Settings saved with OK while it runs (another web root here) take effect
// from the next capture on.
TEST_F(CCycleTest, CaptureKeepsTheSettingsItStartedWith) {
    m_pSettings->m_bServerEnabled = 1;
    const std::filesystem::path first = m_dir / "WebDocs", second = m_dir / "OtherRoot";
    CMainFrame& frame = MakeFrame();
    frame.Snap();
    // Snap has only queued the capture, so this change lands after its start and before its work.
    m_pSettings->m_strServerRootDir = second.string();
    m_loop.RunPending();
    EXPECT_TRUE(std::filesystem::exists(first / "capture.jpg"));
    // The new root is not even created, so no step of the first capture looked at the changed
    // settings.
    EXPECT_FALSE(std::filesystem::exists(second));

    frame.Snap();
    m_loop.RunPending();
    EXPECT_TRUE(std::filesystem::exists(second / "capture.jpg"));
}

// The status lines of one capture, in the order users see them.
TEST_F(CCycleTest, CompletionShowsItsStepsInOrder) {
    struct Case {
        const char* name;
        int bAll;
        std::vector<std::string> expected;
    };
    const std::string out = (m_dir / "Images" / "out1.jpg").string();
    const Case cases[] = {
        {"every option on",
         1,
         {"control:pre url run", "status:Snapping picture...", "grab",
          "status:saving image to " + out + "...", "status:Generating thumbnail image...", "info",
          "upload", "status:Done capturing and saving image", "release", "control:post url run"}},
        {"every option off",
         0,
         {"status:Snapping picture...", "grab", "status:saving image to " + out + "...",
          "status:Done capturing and saving image", "release"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        CSettings& s = *m_pSettings;
        s.m_bPreCallUrl = s.m_bPreRun = s.m_bPostCallUrl = s.m_bPostRun = c.bAll;
        s.m_bFtpEnabled = s.m_bServerEnabled = s.m_bWriteInfoFile = c.bAll;
        s.m_bThumbnailGenerate = c.bAll;
        CMainFrame& frame = MakeFrame();
        Device().m_bThumbnailLine = c.bAll;
        frame.Snap();
        m_loop.RunPending();

        std::vector<std::string> seen;
        for (const auto& e : m_log.With(""))
            if (e.rfind("status:", 0) == 0 || e.rfind("control:", 0) == 0 || e == "grab" ||
                e == "info" || e == "upload" || e == "release")
                seen.push_back(e);
        EXPECT_EQ(seen, c.expected);
        EXPECT_EQ(std::filesystem::exists(m_dir / "WebDocs" / "capture.jpg"), c.bAll == 1);
        EXPECT_EQ(frame.GetTitle(), c.bAll ? "Snapping picture..." : "Pictova")
            << "while an upload runs the title keeps its capture text";
        TearDown();
    }
}

TEST_F(CCycleTest, FailedCapturePublishesNothingButRunsThePostControl) {
    m_pSettings->m_bPostRun = 1;
    m_pSettings->m_bServerEnabled = 1;
    CMainFrame& frame = MakeFrame();
    Device().m_bGrabWorks = 0;
    frame.Snap();
    m_loop.RunPending();
    EXPECT_TRUE(m_log.With("status:saving image").empty());
    EXPECT_TRUE(m_log.With("status:Done capturing").empty());
    // Only the run flag is set, so the post step has no "url" part. It runs even though there is
    // no picture.
    EXPECT_EQ(m_log.With("control:"), std::vector<std::string>{"post run"});
    EXPECT_FALSE(std::filesystem::exists(m_dir / "WebDocs" / "capture.jpg"));
    EXPECT_FALSE(frame.LastCaptureStored());
    EXPECT_FALSE(frame.IsSnapping());
}

TEST_F(CCycleTest, CaptureDuringAnUploadIsNotUploaded) {
    m_pSettings->m_bFtpEnabled = 1;
    CMainFrame& frame = MakeFrame();
    auto capture = [&] {
        frame.Snap();
        m_loop.RunPending();
    };
    capture();
    // The recording services never finish an upload by themselves, so the first one is still busy
    // when this capture completes.
    capture();
    EXPECT_EQ(m_log.With("upload").size(), 1u);
    EXPECT_EQ(m_log.With("status:*** FTP BUSY ***").size(), 1u);

    // Handled at once, unlike the posted end of a real upload, so the frame is free again for the
    // next capture.
    frame.SendMessage(WM_FTPTHREADDONE);
    EXPECT_EQ(m_log.With("status:FTP thread done").size(), 1u);
    EXPECT_EQ(frame.GetTitle(), "Pictova");
    capture();
    EXPECT_EQ(m_log.With("upload").size(), 2u);
    // The log is not cleared in between: still one line means that the third capture was not
    // refused.
    EXPECT_EQ(m_log.With("status:*** FTP BUSY ***").size(), 1u);
}

// The upload is handed the capture's files as a record, and its end reaches
// the window posted: the upload thread never waits for the UI thread.
TEST_F(CCycleTest, UploadGetsTheCapturesRecordAndItsEndIsPosted) {
    m_pSettings->m_bFtpEnabled = 1;
    m_pSettings->m_bWriteInfoFile = 1;
    CMainFrame& frame = MakeFrame();
    frame.Snap();
    m_loop.RunPending();
    const std::string out = (m_dir / "Images" / "out1.jpg").string();
    EXPECT_EQ(m_services->m_uploaded.strOutputPath, out);
    EXPECT_EQ(m_services->m_uploaded.strInfoFilePath, out + ".txt");
    EXPECT_EQ(m_services->m_uploaded.nFileSize, static_cast<int>(std::string("picture 1").size()));

    ASSERT_TRUE(m_services->m_uploadDone);
    m_services->m_uploadDone(true);
    EXPECT_TRUE(frame.IsFtpBusy()) << "handled later, on the UI thread";
    m_loop.RunPending();
    EXPECT_FALSE(frame.IsFtpBusy());
    EXPECT_EQ(m_log.With("status:FTP thread done").size(), 1u);
}

TEST_F(CCycleTest, UiThreadCaptureRunsThroughThePostedMessage) {
    CMainFrame& frame = MakeFrame();
    // Tells the frame that this camera must be used on the UI thread, which adds one queued step
    // to the capture.
    Device().m_camera.m_bWorker = 0;
    frame.Snap();
    m_loop.RunPending(1); // the short thread only posts WM_SNAPONMAINTHREAD
    EXPECT_EQ(Captures(), 0);
    // Runs the posted message, which does the grab, and then the completion.
    m_loop.RunPending();
    EXPECT_EQ(Captures(), 1);
    EXPECT_EQ(m_log.With("status:Done capturing and saving image").size(), 1u);
}

TEST_F(CCycleTest, OutputDirectoriesAreMadeAndOneThatCannotBeGivesALine) {
    m_pSettings->m_bServerEnabled = 1;
    CMainFrame& frame = MakeFrame();
    frame.Snap();
    m_loop.RunPending();
    // SetUp creates only the keys directory, so this folder and the web root were made by the
    // capture.
    EXPECT_TRUE(std::filesystem::is_directory(m_dir / "Images"));
    EXPECT_TRUE(std::filesystem::exists(m_dir / "WebDocs" / "capture.jpg"));

    // A path below a plain file cannot be created whatever the user's rights, so the failure also
    // occurs when the tests run as root.
    std::ofstream(m_dir / "blocker") << "a file where a folder should be";
    m_pSettings->m_strServerRootDir = (m_dir / "blocker" / "WebDocs").string();
    m_log.Clear();
    frame.Snap();
    m_loop.RunPending();
    const auto errors = m_log.With("status:*** ERROR *** cannot create the directory ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("blocker/WebDocs"), std::string::npos);
    EXPECT_TRUE(m_log.With("status:Done capturing").empty());
    EXPECT_FALSE(frame.LastCaptureStored());
}

TEST_F(CCycleTest, FailedWebCopyGivesOneLineWithTheReason) {
    m_pSettings->m_bServerEnabled = 1;
    CMainFrame& frame = MakeFrame();
    // A folder where the published picture goes: the copy cannot replace it,
    // root or not.
    std::filesystem::create_directories(m_dir / "WebDocs" / "capture.jpg");
    frame.Snap();
    m_loop.RunPending();
    const std::string out = (m_dir / "Images" / "out1.jpg").string();
    const std::string published = (m_dir / "WebDocs" / "capture.jpg").string();
    // With() removes the prefix it searched for, so the expected text begins with the space that
    // followed it.
    EXPECT_EQ(
        m_log.With("status:*** ERROR ***"),
        std::vector<std::string>{" publishing " + out + " as " + published + ": Is a directory"});
    EXPECT_EQ(m_log.With("status:Done capturing and saving image").size(), 1u)
        << "the picture itself was stored";
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(m_dir / "WebDocs"))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"capture.jpg"}) << "no temporary copy stays";
}

// A confirmed sheet pushes its adjustments to the camera itself; a camera
// with dialogs of its own keeps its contrast and brightness.
TEST_F(CCycleTest, ConfirmedAdjustmentsGoToTheCamera) {
    // Logs the adjustment calls in order with their arguments and reports success for each; the
    // rest of the camera behaves as CNullCamera does.
    struct CRecordingCamera : CNullCamera {
        std::vector<std::string> calls;
        int32_t nOwnDialogs = 0;
        int32_t Add(const std::string& call) {
            calls.push_back(call);
            return 1;
        }
        int32_t SetColorBalance(int32_t r, int32_t g, int32_t b) override {
            return Add("balance " + std::to_string(r) + " " + std::to_string(g) + " " +
                       std::to_string(b));
        }
        int32_t SetNegative(int32_t n) override { return Add("negative " + std::to_string(n)); }
        int32_t SetContrast(int32_t n) override { return Add("contrast " + std::to_string(n)); }
        int32_t SetBrightness(int32_t n) override { return Add("brightness " + std::to_string(n)); }
        int32_t SetParameter(int32_t p, int32_t n) override {
            return Add("parameter " + std::to_string(p) + " " + std::to_string(n));
        }
        int32_t HasOwnDialogs() override { return nOwnDialogs; }
    } camera;
    CSettings& s = *m_pSettings;
    // The numbers differ, apart from the negative flag, so a value sent through the wrong call
    // shows up in the log.
    s.m_nRedValue = 1;
    s.m_nGreenValue = 2;
    s.m_nBlueValue = 3;
    s.m_bNegative = 1;
    s.m_nContrast = 4;
    s.m_nBrightness = 5;
    s.m_nSnappyPort = 6;
    s.m_nSnappyMode = 7;
    CMainFrame& frame = MakeFrame();
    Device().m_pCamera = &camera;
    struct Case {
        int nOwnDialogs, bConfirmed;
        std::vector<std::string> calls;
    } cases[] = {
        {0,
         1,
         {"balance 1 2 3", "negative 1", "contrast 4", "brightness 5", "parameter 0 6",
          "parameter 2 7"}},
        {1, 1, {"balance 1 2 3", "negative 1", "parameter 0 6", "parameter 2 7"}},
        {0, 0, {}},
    };
    for (const Case& c : cases) {
        camera.nOwnDialogs = c.nOwnDialogs;
        camera.calls.clear();
        frame.BeginConfigure();
        frame.EndConfigure(c.bConfirmed);
        EXPECT_EQ(camera.calls, c.calls) << c.nOwnDialogs << c.bConfirmed;
    }
}

TEST_F(CCycleTest, FailedDeviceUpdateAfterConfigureDisablesStartAndSnap) {
    CMainFrame& frame = MakeFrame();
    Device().m_bApplyWorks = 0;
    struct Case {
        int bConfirmed;
        int nBrightness;
        bool bApplied;
    } cases[] = {{0, 10, false}, {1, 0, false}, {1, 10, true}};
    for (const Case& c : cases) {
        // Brings the value back before BeginConfigure, so the change the previous case left behind
        // does not count in this one.
        m_pSettings->m_nBrightness = 0;
        frame.BeginConfigure();
        // Stands for the user's edit: EndConfigure must find a difference from the state at
        // BeginConfigure.
        m_pSettings->m_nBrightness = c.nBrightness;
        m_log.Clear();
        frame.EndConfigure(c.bConfirmed);
        EXPECT_EQ(!m_log.With("trace3:CMainFrame::Config: updating webcam...").empty(), c.bApplied);
    }
    // The log was last cleared within the third case, so this error comes from the one update that
    // was tried.
    EXPECT_EQ(m_log.With("error:"),
              std::vector<std::string>{"Error reloading/initializing Snappy's SNAPNTSC.DLL"});
    EXPECT_FALSE(frame.CanStart());
    EXPECT_FALSE(frame.CanSnap());
}

TEST(CStartChoiceTest, OpensAtTheNextMinuteAndRefusesAPastTime) {
    struct Case {
        int h, m;
        int nHour, nMinute;
    } cases[] = {{13, 58, 13, 59}, {13, 59, 14, 0}, {23, 59, 0, 0}};
    for (const Case& c : cases) {
        std::tm now{};
        now.tm_hour = c.h;
        now.tm_min = c.m;
        const CStartChoice choice = CStartChoice::Initial(now);
        EXPECT_EQ(choice.nHour, c.nHour);
        EXPECT_EQ(choice.nMinute, c.nMinute);
        EXPECT_TRUE(choice.bNow);
    }
    std::tm now{};
    now.tm_hour = 14;
    CStartChoice at;
    // With bNow off the start time counts; it is 50400, the very second the clock shows at
    // 14:00:00.
    at.bNow = 0;
    at.nBeginAtSecond = 14 * 3600;
    EXPECT_TRUE(CStartChoice::IsStartTimeValid(at, now)) << "the current second is accepted";
    // Now the clock is at second 50401, one past the start time.
    now.tm_sec = 1;
    EXPECT_FALSE(CStartChoice::IsStartTimeValid(at, now));
}
