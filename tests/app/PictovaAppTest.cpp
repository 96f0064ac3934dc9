// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictovaApp.h"
#include "CommandLine.h"
#include "CycleFixture.h"
#include "TempDir.h"
#include "TraceLog.h"

#include <filesystem>

// The switch counts in any case, but it has to be the entire line: a leading space, a word before
// or after it, an extra letter or a missing dash each give 0. The results are compared as ints, so
// a match has to be exactly 1.
TEST(CommandLineTest, TestModeNeedsTheWholeLineToBeTheSwitch) {
    struct Case {
        const char* line;
        int bTestMode;
    } cases[] = {{"-TEST", 1},   {"-test", 1},  {"-Test", 1},  {"", 0},    {"-TEST x", 0},
                 {"x -TEST", 0}, {" -TEST", 0}, {"-TESTS", 0}, {"TEST", 0}};
    for (const Case& c : cases)
        EXPECT_EQ(IsTestModeCommandLine(c.line), c.bTestMode) << '"' << c.line << '"';
}

// An empty error text from ParseCommandLine means the line was accepted. The rejected rows cover a
// missing value or date, two modes at once, an option without its mode, a trace level that is no
// number, an unknown switch, and a user with no role or an unlisted one.
TEST(CommandLineTest, ParsesTheOptionsAndRejectsWhatItDoesNotKnow) {
    struct Case {
        std::vector<std::string> args;
        bool bOk;
        CAppOptions::Mode mode;
    } cases[] = {
        {{}, true, CAppOptions::Mode::Desktop},
        {{"--headless", "--home", "/h", "--device", "test", "--trace", "3"},
         true,
         CAppOptions::Mode::Headless},
        {{"--snap", "--profile", "Night"}, true, CAppOptions::Mode::Snap},
        {{"--version"}, true, CAppOptions::Mode::Version},
        {{"--help"}, true, CAppOptions::Mode::Help},
        {{"--report", "--home", "/h"}, true, CAppOptions::Mode::Report},
        {{"--list-devices"}, true, CAppOptions::Mode::ListDevices},
        {{"--timelapse", "2027-01-03", "2027-01-04", "--output", "f.mp4"},
         true,
         CAppOptions::Mode::Timelapse},
        {{"--timelapse", "2027-01-03"}, false, CAppOptions::Mode::Desktop},
        {{"--snap", "--output", "f.mp4"}, false, CAppOptions::Mode::Desktop},
        {{"--headless", "--snap"}, false, CAppOptions::Mode::Desktop},
        {{"--report", "--snap"}, false, CAppOptions::Mode::Desktop},
        {{"--home"}, false, CAppOptions::Mode::Desktop},
        {{"--trace", "x"}, false, CAppOptions::Mode::Desktop},
        {{"--bogus"}, false, CAppOptions::Mode::Desktop},
        {{"--add-user", "scraper", "--role", "metrics"}, true, CAppOptions::Mode::AddUser},
        {{"--add-user", "ann", "--role", "guest"}, false, CAppOptions::Mode::Desktop},
        {{"--add-user", "ann"}, false, CAppOptions::Mode::Desktop},
    };
    for (const Case& c : cases) {
        // Fresh options for each row, so a mode parsed from one line can't carry over into the
        // next.
        CAppOptions options;
        const std::string error = ParseCommandLine(c.args, options);
        EXPECT_EQ(error.empty(), c.bOk) << error;
        // The mode is compared only for accepted lines; the Desktop in the rejected rows is filler
        // and promises nothing about the options after an error.
        if (c.bOk) {
            EXPECT_EQ(options.mode, c.mode);
        }
    }
    // The table looks only at the mode, so one of its accepted lines is parsed again for the
    // values, with the trace level turned into a number.
    CAppOptions options;
    ParseCommandLine({"--headless", "--home", "/h", "--device", "test", "--trace", "3"}, options);
    EXPECT_EQ(options.strHome, "/h");
    EXPECT_EQ(options.strDevice, "test");
    EXPECT_EQ(options.nTrace, 3);
}

namespace {

// A web server that opens no port. It writes the calls whose order matters into the list it was
// handed and answers the others with 0 unrecorded. It holds that list by reference, so no call may
// reach it once the list is gone.
class CRecordingServer : public IWebServer {
public:
    explicit CRecordingServer(std::vector<std::string>& steps) : m_steps(steps) {}
    int Initialize(int nPort) override {
        m_steps.push_back("server:initialize " + std::to_string(nPort));
        return 0;
    }
    int SetDefaultFiles(const std::string&) override { return 0; }
    int SetDocumentRoot(const std::string&) override { return 0; }
    int SetPort(int) override { return 0; }
    void SetServerName(const std::string&) override {}
    void SetListenAddress(const std::string&) override {}
    // The path is part of the step, so a test sees both which type table is read and when.
    int LoadMIMETypes(const std::string& strPath) override {
        m_steps.push_back("server:types " + strPath);
        return 0;
    }
    void SetPathHandler(const std::string&, PathHandler) override {}
    int StartServer() override {
        m_steps.push_back("server:start");
        return 0;
    }
    int StopServer() override {
        m_steps.push_back("server:stop");
        return 0;
    }

private:
    std::vector<std::string>& m_steps;
};

// The real start-up with each part's creation recorded.
class CRecordingApp : public CPictovaApp {
public:
    CRecordingApp(CAppOptions options, CEventLog& log)
        : CPictovaApp(std::move(options)), m_log(log) {}
    // CreateServer hands this same list to the server, so the application's steps and the server's
    // stand in one sequence and their relative order can be compared.
    std::vector<std::string> m_steps;

protected:
    // Records the step, then leaves the work to the real start-up, so the tests run on settings
    // that are truly loaded and saved.
    std::unique_ptr<CSettings> CreateSettings(const std::string& dir) override {
        m_steps.push_back("settings");
        return CPictovaApp::CreateSettings(dir);
    }
    std::unique_ptr<CTraceLog> CreateTraceLog() override {
        m_steps.push_back("trace log");
        return CPictovaApp::CreateTraceLog();
    }
    // The step's text depends on the test mode, which is how a test sees the mode chosen.
    // Settings() is dereferenced here, so the settings must have been created before the services.
    std::unique_ptr<IFrameServices> CreateServices() override {
        m_steps.push_back(IsTestMode() ? "main window, test mode" : "main window");
        auto services = std::make_unique<CRecordingServices>(m_log, *Settings(), "/nonexistent");
        return services;
    }
    std::unique_ptr<IWebServer> CreateServer() override {
        return std::make_unique<CRecordingServer>(m_steps);
    }
    // The two dial-up steps are recorded without calling the base class, so no library is loaded
    // in a test.
    void LoadRasLibrary() override { m_steps.push_back("dial-up"); }
    void FreeRasLibrary() override { m_steps.push_back("dial-up released"); }

private:
    CEventLog& m_log;
};

// Gives each test an empty directory, a log and a view that writes to it. The order of the members
// matters: m_dir is built from m_tempDir and m_view from m_log, so each must come after the one it
// uses.
class CPictovaAppTest : public ::testing::Test {
protected:
    // Run again by a table test, so each case starts from an empty directory.
    void SetUp() override {
        m_tempDir.Clear();
        // The last argument replaces a value already in the environment, which keeps the tests off
        // the user's own configuration. The tests that read a profile back open this same
        // directory.
        setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
    }
    // The raw line goes in beside the parsed options because the test mode is judged from the
    // whole line; the mode keeps its default.
    CAppOptions Options(const std::string& line) {
        CAppOptions options;
        options.strHome = (m_dir / "home").string();
        options.strWholeLine = line;
        return options;
    }
    CTempDir m_tempDir{"pictova-app"};
    std::filesystem::path m_dir{m_tempDir.Root()};
    CEventLog m_log;
    CRecordingView m_view{m_log};
    CManualLoop m_loop;
};

} // namespace

TEST_F(CPictovaAppTest, StartsAndEndsInItsFixedOrderAndSavesTheProfileOnExit) {
    struct Case {
        const char* line;
        const char* frameStep;
    } cases[] = {{"-test", "main window, test mode"}, {"-TEST now", "main window"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The framework ran this once before the body. Without a second run the next case would
        // find the profile the first one saved on exit, and the check that start-up writes nothing
        // would fail.
        SetUp();
        CRecordingApp app(Options(c.line), m_log);
        ASSERT_TRUE(app.InitInstance(m_view, m_loop)) << app.LastError();
        EXPECT_TRUE(app.IsFrameReady());
        const std::string profile = app.Settings()->GetProfilePath();
        EXPECT_FALSE(std::filesystem::exists(profile)) << "nothing written at start-up";
        app.CloseMainFrame();
        EXPECT_TRUE(app.ExitInstance());
        EXPECT_TRUE(std::filesystem::exists(profile)) << "exit writes the profile unchanged";
        // The type table is read when the server first starts, not here.
        const std::vector<std::string> expected{"settings",  "trace log",
                                                c.frameStep, "server:initialize 80",
                                                "dial-up",   "dial-up released"};
        // The whole list is compared, so an extra, missing or repeated step fails too. A server
        // step beyond the initialization would mean the server was started without being asked.
        EXPECT_EQ(app.m_steps, expected);
    }
}

// StartWebServer answers 0 while the setting is off and 1 once it is on. The setting is read at
// each call, so turning it on after start-up is enough.
TEST_F(CPictovaAppTest, ServerStartsAndStopsWithTheCycleOnlyWhenEnabled) {
    CRecordingApp app(Options(""), m_log);
    ASSERT_TRUE(app.InitInstance(m_view, m_loop));
    EXPECT_EQ(app.StartWebServer(), 0);
    app.Settings()->m_bServerEnabled = 1;
    EXPECT_EQ(app.StartWebServer(), 1);
    EXPECT_EQ(app.StopWebServer(), 1);
    EXPECT_EQ(app.StartWebServer(), 1);
    EXPECT_EQ(app.StopWebServer(), 1);
    // Two starts and two stops give four steps, and the type table read before the first start
    // makes five. The second start goes without reading it again.
    EXPECT_EQ(std::vector<std::string>(app.m_steps.end() - 5, app.m_steps.end()),
              (std::vector<std::string>{"server:types /etc/mime.types", "server:start",
                                        "server:stop", "server:start", "server:stop"}));
}

// A device given for one run replaces the stored one in memory but not in the profile. Each check
// reads the profile back through a new CSettings on the same directories, so it sees what reached
// the disk and not what the application still holds.
TEST_F(CPictovaAppTest, DeviceOfOneRunIsNotSavedAndUnknownProfilesOrSourcesStopStartUp) {
    {
        CAppOptions options = Options("");
        options.strDevice = "test";
        CRecordingApp app(options, m_log);
        ASSERT_TRUE(app.InitInstance(m_view, m_loop));
        EXPECT_EQ(app.Settings()->m_strDevice, "test");
        app.CloseMainFrame();
        app.ExitInstance();
        CSettings reread((m_dir / "home").string(), (m_dir / "config").string());
        reread.Load();
        EXPECT_NE(reread.m_strDevice, "test");
    }
    {
        // A source chosen during such a run (the desktop's Camera page) is kept.
        CAppOptions options = Options("");
        options.strDevice = "test";
        CRecordingApp app(options, m_log);
        ASSERT_TRUE(app.InitInstance(m_view, m_loop));
        // Changed after start-up, the source is no longer the one given for the run, and so the
        // exit has to save it.
        app.Settings()->m_strDevice = "file:/srv/offline.png";
        app.CloseMainFrame();
        app.ExitInstance();
        CSettings reread((m_dir / "home").string(), (m_dir / "config").string());
        reread.Load();
        EXPECT_EQ(reread.m_strDevice, "file:/srv/offline.png");
    }
    CSettings kept((m_dir / "home").string(), (m_dir / "config").string());
    kept.Load();
    // A recognizable value stored beforehand: had a failed run written its own settings over the
    // profile, 42 might not survive.
    kept.m_nDuration = 42;
    ASSERT_TRUE(kept.Save());
    // Each row has one thing wrong, an unknown profile or an unknown source, so each must stop the
    // start-up by itself.
    for (auto [profile, device] : {std::pair{"No Such Profile", ""}, std::pair{"", "usb:3"}}) {
        {
            // The inner block destroys the application before the profile is read back, so a write
            // made while it is torn down would be noticed as well.
            CAppOptions options = Options("");
            options.strProfile = profile;
            options.strDevice = device;
            CRecordingApp app(options, m_log);
            EXPECT_FALSE(app.InitInstance(m_view, m_loop));
            EXPECT_FALSE(app.LastError().empty());
        }
        CSettings reread((m_dir / "home").string(), (m_dir / "config").string());
        reread.Load();
        EXPECT_EQ(reread.m_nDuration, 42) << "a run that did not start leaves the profile alone";
    }
}

namespace {

// A camera that only keeps the status receiver it is given.
class CCallbackCamera : public CNullCamera {
public:
    // The receiver is kept in the test's own variable, not in the camera, so the test can call it
    // and can still look at it after the camera is gone.
    CCallbackCamera(StatusCallback& kept, int32_t opens) : m_kept(kept), m_nOpens(opens) {
        m_strInterface = "stand-in";
    }
    void SetStatusCallback(StatusCallback callback) override { m_kept = std::move(callback); }
    // The result is chosen by the test: 1 stands for a camera that opens, 0 for none.
    int32_t Open(int32_t, void*) override { return m_nOpens; }
    int32_t Grab() override { return 0; }

private:
    StatusCallback& m_kept;
    int32_t m_nOpens;
};

// Replaces only the camera; every other part is created by CPictovaApp itself, unlike in
// CRecordingApp.
class CCameraApp : public CPictovaApp {
public:
    CCameraApp(CAppOptions options, IDeviceApi::StatusCallback& kept, int32_t opens = 1)
        : CPictovaApp(std::move(options)), m_kept(kept), m_nOpens(opens) {}

protected:
    std::unique_ptr<IDeviceApi> CreateDevice() override {
        return std::make_unique<CCallbackCamera>(m_kept, m_nOpens);
    }

private:
    IDeviceApi::StatusCallback& m_kept;
    int32_t m_nOpens;
};

} // namespace

// The application owns its camera: the one it is given reports to the
// application's status output while it lives, and to nobody afterwards.
// The old capture-application warning is left only to a test-mode run
// without a camera; start-up goes on after it.
TEST_F(CPictovaAppTest, TestModeWithoutACameraGivesTheCaptureApplicationWarning) {
    // The warning needs both conditions. The second row takes away the failed opening and the
    // third the test mode, and each is then silent.
    const struct {
        const char* line;
        int32_t opens;
        bool warned;
    } cases[] = {{"-TEST", 0, true}, {"-test", 1, false}, {"", 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " opens " + std::to_string(c.opens));
        // The log belongs to the fixture and outlasts each case; without this the first row's
        // warning would be counted against the second.
        m_log.Clear();
        // Declared before the application, so it is destroyed after it and the camera's reference
        // stays valid to the end.
        IDeviceApi::StatusCallback kept;
        CCameraApp app(Options(c.line), kept, c.opens);
        ASSERT_TRUE(app.InitInstance(m_view, m_loop)) << app.LastError();
        EXPECT_EQ(c.warned ? std::vector<std::string>{kCaptureApplicationText}
                           : std::vector<std::string>{},
                  m_log.With("error:"));
        app.CloseMainFrame();
        app.ExitInstance();
    }
}

TEST_F(CPictovaAppTest, OwnsTheCameraItIsGivenAndItsStatusLines) {
    // Lives outside the block so that it can be examined once the application is destroyed.
    IDeviceApi::StatusCallback kept;
    {
        CCameraApp app(Options(""), kept);
        ASSERT_TRUE(app.InitInstance(m_view, m_loop)) << app.LastError();
        EXPECT_EQ(app.Device().GetInterfaceText(), "stand-in");
        ASSERT_TRUE(kept);
        kept("Camera: a line of the camera");
        // The line went from the camera's receiver through the application to the view's log.
        // With() returns the entries that start with the prefix, with the prefix cut off.
        EXPECT_EQ(m_log.With("status:Camera: "), std::vector<std::string>{"a line of the camera"});
        app.CloseMainFrame();
        app.ExitInstance();
    }
    // A receiver still set here would lead a late status line into a destroyed application.
    EXPECT_FALSE(kept) << "no receiver outlives the application";
}
