// SPDX-License-Identifier: GPL-3.0-or-later
// The main window as the cycle's view: which commands are enabled in each
// state of the cycle, the control bar, and the status window's rules.
#include "UiFixture.h"

#include "CameraPage.h"
#include "Clock.h"
#include "Device.h"
#include "FormatPage.h"
#include "GeneralSheet.h"
#include "GuideDialog.h"
#include "MainFrame.h"
#include "MainWindow.h"
#include "Messages.h"
#include "NullCaptureDevice.h"
#include "NullFrameServices.h"
#include "PictovaDlgBar.h"
#include "ProfileCatalog.h"
#include "ProfileDialog.h"
#include "SpinEdit.h"
#include "SplashWindow.h"
#include "StartDialog.h"
#include "StatusWindow.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QListWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBrowser>
#include <atomic>
#include <chrono>
#include <deque>
#include <fstream>
#include <functional>
#include <thread>

namespace {

// Runs a real CMainFrame and CMainWindow on a fake camera, fake services, a fake clock and a held
// loop, and checks what the window shows and enables. Build connects them, and TearDown takes them
// apart in the reverse direction. A capture waits in CHeldLoop until RunAll, which lets a test
// look at the window between the start of a capture and its end. Timers are fired by calling
// OnTimer, and modal dialogs are answered by a function put into m_runModal. Pictures come from an
// out.jpg the test writes to the output path itself.
class CStillDevice : public CNullCaptureDevice {
public:
    int IsInitialized() override { return m_bReady; }
    int IsImageReady() override { return m_bReady; }
    // A ready camera has nothing to explain, so the stored line comes out for a failed one alone.
    std::string LastCameraLine() override { return m_bReady ? "" : m_strLine; }
    int m_bReady = 1;
    std::string m_strLine;
};

// With bDeviceReady clear, a machine without a camera: every source opens
// but the camera Device auto (or v4l2:...) looks for.
class CQuietServices : public CNullFrameServices {
public:
    explicit CQuietServices(int bDeviceReady) : m_bDeviceReady(bDeviceReady) {}
    std::unique_ptr<ICaptureDevice> CreateCaptureDevice(CSettings& settings,
                                                        const SFrameHooks&) override {
        // Noted before it is known whether the source opens, so failed attempts are in the list
        // too, in the order they were made.
        m_arrOpened.push_back(settings.m_strDevice);
        auto device = std::make_unique<CStillDevice>();
        // rfind with position 0 can match at the very beginning only, which makes it a test for
        // the prefix.
        const bool bCamera =
            settings.m_strDevice == "auto" || settings.m_strDevice.rfind("v4l2:", 0) == 0;
        // With m_bDeviceReady 0, "auto" gives 0 and stays closed, while "test" or a "file:" source
        // gives 1 and opens.
        device->m_bReady = m_bDeviceReady || !bCamera;
        device->m_strLine = m_strCameraLine;
        return device;
    }
    int m_bDeviceReady;
    // Copied into a device when it is created, so a test must set it before the source is opened
    // again.
    std::string m_strCameraLine;
    std::vector<std::string> m_arrOpened;
};

// Threads and posts wait until the test runs them.
class CHeldLoop : public IFrameLoop {
public:
    // Posts and thread bodies share one queue and later run on the test's own thread, in the order
    // they came.
    void Post(std::function<void()> call) override { m_queue.push_back(std::move(call)); }
    // Runs at once, so its effect is there when Send returns.
    void Send(std::function<void()> call) override { call(); }
    void StartThread(std::function<void()> body) override { m_queue.push_back(std::move(body)); }
    void RunAll() {
        // A call may queue further calls, which are run as well. The limit of 100 ends the loop if
        // calls keep queueing new ones; what is left then stays in the queue.
        for (int n = 0; !m_queue.empty() && n < 100; ++n) {
            // Taken out of the queue before it runs, so a nested RunAll would not run it a second
            // time.
            auto call = std::move(m_queue.front());
            m_queue.pop_front();
            call();
        }
    }

private:
    std::deque<std::function<void()>> m_queue;
};

class MainWindowTest : public CUiTest {
protected:
    // Called by the tests rather than from SetUp, because they choose whether a camera is there.
    // The window is made before the frame, which takes it by reference; Attach then gives the
    // window its way back to the frame.
    void Build(int bDeviceReady = 1) {
        m_pSettings = MakeSettings();
        m_pServices = std::make_unique<CQuietServices>(bDeviceReady);
        m_pServices->m_strOutputPath = Dir() + "out.jpg";
        m_pWindow = std::make_unique<CMainWindow>();
        m_pFrame =
            std::make_unique<CMainFrame>(*m_pSettings, *m_pWindow, m_loop, *m_pServices, m_clock);
        m_pFrame->SetWaitForCamera(1); // as the desktop does
        m_pWindow->Attach(m_pFrame.get(), m_pSettings.get(), &m_clock);
    }
    // The window holds a pointer to the frame and the frame a reference to the window. Detaching
    // first keeps the window from calling a frame that is gone, and the frame goes before the
    // window it refers to. The window may be null when a test ended before Build.
    void TearDown() override {
        if (m_pWindow)
            m_pWindow->Attach(nullptr, nullptr, nullptr);
        m_pFrame.reset();
        m_pWindow.reset();
        CUiTest::TearDown();
    }
    // Returns the ids in the order of this list, so the expected lists must keep to it. Commands
    // outside the list are not looked at.
    std::vector<int> Enabled() const {
        std::vector<int> ids;
        for (int id : {ID_START, ID_STOP, ID_SNAP, ID_CONFIGURE, ID_GENERAL_SETTINGS, ID_INTERNET,
                       ID_INTERNET_SETTINGS, ID_SELECT_PROFILE, ID_VIEW_STATUS, ID_VIEW_IMAGES})
            if (m_pWindow->Action(id)->isEnabled())
                ids.push_back(id);
        return ids;
    }

    CFakeClock m_clock{1781000000, 5000};
    // The clock and the loop are declared before the frame that is built on them, so they are
    // destroyed after it.
    CHeldLoop m_loop;
    std::unique_ptr<CSettings> m_pSettings;
    std::unique_ptr<CQuietServices> m_pServices;
    std::unique_ptr<CMainWindow> m_pWindow;
    std::unique_ptr<CMainFrame> m_pFrame;
};

} // namespace

TEST_F(MainWindowTest, CommandsFollowTheCycle) {
    const std::vector<int> kIdle = {ID_START,          ID_SNAP,
                                    ID_CONFIGURE,      ID_GENERAL_SETTINGS,
                                    ID_INTERNET,       ID_INTERNET_SETTINGS,
                                    ID_SELECT_PROFILE, ID_VIEW_STATUS,
                                    ID_VIEW_IMAGES};
    // While the cycle runs, the commands that would change its settings or profile are off, and so
    // is a separate Snap.
    const std::vector<int> kRunning = {ID_STOP, ID_INTERNET_SETTINGS, ID_VIEW_STATUS,
                                       ID_VIEW_IMAGES};
    // A single picture cannot be stopped, so ID_STOP is missing here.
    const std::vector<int> kSnapping = {ID_INTERNET_SETTINGS, ID_VIEW_STATUS, ID_VIEW_IMAGES};
    // The same commands as in kRunning: a capture within the cycle changes nothing for the user,
    // and Stop stays within reach.
    const std::vector<int> kSnappingWhileRunning = {ID_STOP, ID_INTERNET_SETTINGS, ID_VIEW_STATUS,
                                                    ID_VIEW_IMAGES};
    Build();
    EXPECT_EQ(Enabled(), kIdle);

    m_pFrame->Snap(); // the capture thread is held
    EXPECT_EQ(Enabled(), kSnapping);
    m_loop.RunAll();
    EXPECT_EQ(Enabled(), kIdle);

    m_pFrame->Start();
    EXPECT_EQ(Enabled(), kRunning);
    EXPECT_TRUE(m_pWindow->IsTimerActive(kSnapTimerId));
    // One step beyond the interval, so that a picture is due when the timer fires.
    m_clock.Advance(m_pFrame->GetSnapInterval() * 1000u + 1);
    m_pFrame->OnTimer(kSnapTimerId);
    // Without a capture under way, the next comparison would pass for the wrong reason, since both
    // running states enable the same commands.
    ASSERT_TRUE(m_pFrame->IsSnapping());
    EXPECT_EQ(Enabled(), kSnappingWhileRunning);
    m_loop.RunAll();
    EXPECT_EQ(Enabled(), kRunning);

    m_pFrame->Stop();
    EXPECT_EQ(Enabled(), kIdle);
    EXPECT_EQ(m_pWindow->windowTitle(), "Pictova");
}

TEST_F(MainWindowTest, NoCameraSaysSoAndTheTestCardIsOneClickAway) {
    // No camera can be opened from here on, while the test card and picture files can.
    Build(0);
    CClientArea& client = *m_pWindow->ClientArea();
    EXPECT_TRUE(client.ShowsNoCamera());
    EXPECT_EQ(client.NoCameraText().toStdString(),
              "No camera found — choose the test card or a picture file in Configure → Camera");
    // Start may wait for a camera; Snap has nothing to take a picture with.
    EXPECT_TRUE(m_pWindow->Action(ID_START)->isEnabled());
    EXPECT_FALSE(m_pWindow->Action(ID_SNAP)->isEnabled());
    EXPECT_TRUE(m_pWindow->Action(ID_CONFIGURE_CAMERA)->isEnabled());

    // Started, the cycle waits for a camera; the words stay, and so does
    // the test card.
    m_pFrame->OnStartCommand(CStartChoice{});
    EXPECT_TRUE(m_pFrame->IsWaitingForCamera());
    EXPECT_TRUE(client.ShowsNoCamera());
    EXPECT_TRUE(client.m_pUseTestCard->isEnabled());

    // Written to the output path before the capture, so the window finds a picture there when the
    // capture is done. Its size of 64 x 48 is what is recognised below.
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::blue);
    ASSERT_TRUE(picture.save(QString::fromStdString(Dir() + "out.jpg")));
    client.m_pUseTestCard->click();
    // One entry for "auto" shows that starting the cycle did not open the source a second time.
    EXPECT_EQ(m_pServices->m_arrOpened, (std::vector<std::string>{"auto", "test"}));
    EXPECT_EQ(MakeSettings()->m_strDevice, "test"); // kept in the profile
    EXPECT_FALSE(client.ShowsNoCamera());
    EXPECT_FALSE(m_pFrame->IsWaitingForCamera());
    // No second Start and no step of the clock: the waiting cycle goes on by itself, and its first
    // picture is due at once.
    m_pFrame->OnTimer(kSnapTimerId);
    ASSERT_TRUE(m_pFrame->IsSnapping());
    m_loop.RunAll();
    EXPECT_TRUE(m_pFrame->LastCaptureStored());
    EXPECT_EQ(client.Picture().size(), QSize(64, 48));
    m_pFrame->Stop();
    // Snap was off before; with the test card open there is a source to take a picture from.
    EXPECT_TRUE(m_pWindow->Action(ID_SNAP)->isEnabled());
}

TEST_F(MainWindowTest, NoCameraWordsNameTheSourceThatFailedAndWhy) {
    const std::string kDenied = "Camera: cannot open /dev/video0: Permission denied";
    // The words depend on the device setting and on whether the listing finds a camera. "auto"
    // speaks of cameras in general, while a named device is quoted. The reason appears just where
    // a camera is listed: the first case has none, although the device holds the same line.
    const struct {
        const char* device;
        bool bListed;      // the listing finds a camera all the same
        const char* words; // empty: the logo, no words
        std::string reason;
    } kCases[] = {
        {"auto", false,
         "No camera found — choose the test card or a picture file in Configure → Camera", ""},
        {"auto", true,
         "No camera could be opened — choose the test card or a picture file in Configure → "
         "Camera",
         kDenied},
        {"v4l2:/dev/video0", true,
         "The camera v4l2:/dev/video0 cannot be opened — choose another camera, the test card or "
         "a picture file in Configure → Camera",
         kDenied},
        {"test", false, "", ""},
        {"file:/srv/cam/still.png", false, "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.device) + (c.bListed ? " listed" : ""));
        Build(0);
        // Must stand before ReopenDevice, which creates the device that takes over the line.
        m_pServices->m_strCameraLine = kDenied;
        SSheetServices services;
        // One entry without details is enough, since it is the presence of a camera that counts.
        if (c.bListed)
            services.cameras = [] { return std::vector<SCameraInfo>(1); };
        m_pWindow->SetSheetServices(services);
        m_pSettings->m_strDevice = c.device;
        m_pFrame->ReopenDevice();
        EXPECT_EQ(m_pWindow->ClientArea()->NoCameraText().toStdString(), c.words);
        EXPECT_EQ(m_pWindow->ClientArea()->NoCameraReason().toStdString(), c.reason);
        // Empty words mean that the source opened, so Snap is enabled in exactly those cases.
        EXPECT_EQ(m_pWindow->Action(ID_SNAP)->isEnabled(), *c.words == 0);
        EXPECT_TRUE(m_pWindow->Action(ID_START)->isEnabled());
        // The next Build replaces the settings and the window while this frame still exists, so
        // the window gives up its pointers first.
        m_pWindow->Attach(nullptr, nullptr, nullptr);
    }
}

TEST_F(MainWindowTest, PictureFileChosenFromTheNoCameraWords) {
    Build(0);
    // Stands in for showing the dialog and returns its result. The cast to a reference throws if a
    // different kind of dialog was opened, so it is a check as well.
    m_pWindow->m_runModal = [this](QDialog& dialog) {
        auto& chooser = dynamic_cast<QFileDialog&>(dialog);
        chooser.selectFile(QString::fromStdString(Dir() + "still.png"));
        return int(QDialog::Accepted);
    };
    m_pWindow->ClientArea()->m_pUsePictureFile->click();
    // The file was not created: the setting is formed from the chosen name, with "file:" in front
    // of the full path.
    EXPECT_EQ(m_pSettings->m_strDevice, "file:" + Dir() + "still.png");
    EXPECT_FALSE(m_pWindow->ClientArea()->ShowsNoCamera());
}

TEST_F(MainWindowTest, CameraSettingsOpenTheCameraPageAndAChoiceOpensTheSource) {
    Build(0);
    // Cancel comes first because it must leave the window without a camera; after OK there would
    // be nothing left to press in the second round.
    for (bool bOk : {false, true}) {
        SCOPED_TRACE(bOk);
        m_pWindow->m_runModal = [bOk](QDialog& dialog) {
            auto& sheet = dynamic_cast<CGeneralSheet&>(dialog);
            sheet.show();
            EXPECT_EQ(sheet.ActivePage()->Title(), "Camera");
            CCameraPage& page = *sheet.m_pCamera;
            // Found by its text, so the test does not depend on the order of the sources.
            page.m_pSource->setCurrentIndex(page.m_pSource->findText("The test card"));
            (bOk ? sheet.OkButton() : sheet.CancelButton())->click();
            return sheet.result();
        };
        m_pWindow->ClientArea()->m_pCameraSettings->click();
        EXPECT_EQ(m_pWindow->ClientArea()->ShowsNoCamera(), !bOk);
        EXPECT_EQ(m_pWindow->Action(ID_SNAP)->isEnabled(), bOk);
    }
    // Cancel opened nothing; OK opened the test card.
    EXPECT_EQ(m_pServices->m_arrOpened, (std::vector<std::string>{"auto", "test"}));
}

TEST_F(MainWindowTest, ToolbarButtonsCarryTheirTips) {
    Build();
    EXPECT_EQ(m_pWindow->Action(ID_START)->toolTip(), "Start automated image capture");
    EXPECT_EQ(m_pWindow->Action(ID_SNAP)->toolTip(), "Snap a picture");
    // Lower bounds, as fonts and styles may make the window larger.
    EXPECT_GE(m_pWindow->minimumWidth(), 448);
    EXPECT_GE(m_pWindow->minimumHeight(), 380);
}

// Help points to what is installed with the program, never to a web page:
// the user guide, shown from its file (pictures of the source tree left out),
// or words that say it is not there.
TEST_F(MainWindowTest, HelpShowsTheInstalledGuide) {
    Build();
    // The menu has no id, so it is found by its title, in which the & marks the shortcut letter.
    QMenu* pHelp = nullptr;
    for (QAction* pMenu : m_pWindow->menuBar()->actions())
        if (pMenu->text() == "&Help")
            pHelp = pMenu->menu();
    ASSERT_TRUE(pHelp);
    QStringList texts;
    for (QAction* pAction : pHelp->actions()) {
        EXPECT_FALSE(pAction->statusTip().contains("http")) << pAction->text().toStdString();
        texts << pAction->text();
    }
    EXPECT_TRUE(texts.contains("&User guide")) << texts.join("|").toStdString();

    const std::string strGuide = Dir() + "README.md";
    // The temporary stream is closed at the end of the statement, so the file is complete when the
    // guide opens it.
    std::ofstream(strGuide) << "# Pictova\n\nA *webcam* publisher.\n\n![](docs/shot.png)\n";
    CGuideDialog guide(QString::fromStdString(strGuide));
    // The plain text shows that the Markdown was interpreted: the stars around "webcam" are gone,
    // and the picture leaves no path behind.
    const QString shown = guide.findChild<QTextBrowser*>("guide")->toPlainText();
    EXPECT_TRUE(shown.contains("A webcam publisher.")) << shown.toStdString();
    EXPECT_FALSE(shown.contains("shot.png"));
    // A missing file still gives a dialog, with an explanation in the same text field.
    CGuideDialog missing(QString::fromStdString(Dir() + "nothing.md"));
    EXPECT_TRUE(missing.findChild<QTextBrowser*>("guide")->toPlainText().contains(
        "The user guide is not installed"));
}

TEST_F(MainWindowTest, ControlBarShowsCountdownFormatAndSize) {
    Build();
    CPictovaDlgBar& bar = *m_pWindow->ControlBar();
    // 3661 seconds are 1 hour, 1 minute and 1 second. Hours wrap after a day: 90000 seconds are 25
    // hours and show as 01:00:00.
    const struct {
        int nSeconds;
        const char* text;
    } kCountdowns[] = {{0, "00:00:00"}, {59, "00:00:59"}, {3661, "01:01:01"}, {90000, "01:00:00"}};
    for (const auto& c : kCountdowns) {
        bar.ShowCountdown(c.nSeconds);
        EXPECT_EQ(bar.CountdownText(), c.text) << c.nSeconds;
    }
    // The same seconds value again is not painted again.
    const int nRepaints = bar.RepaintCount();
    bar.ShowCountdown(90000);
    EXPECT_EQ(bar.RepaintCount(), nRepaints);

    bar.ShowFormat(3);
    EXPECT_EQ(bar.ShownFormat(), 3);
    // A number outside the known formats is ignored, and the format shown before stays.
    bar.ShowFormat(7);
    EXPECT_EQ(bar.ShownFormat(), 3);
    bar.ShowImageSize(640, 480);
    EXPECT_EQ(bar.SizeText(), "640 x 480");

    // A change in the settings does not reach the bar by itself; the window has to refresh it.
    m_pSettings->m_nFormat = 1;
    m_pWindow->RefreshControlBar();
    EXPECT_EQ(bar.ShownFormat(), 1);
}

TEST_F(MainWindowTest, WaitingMarkFollowsAStartTime) {
    Build();
    CStartChoice later;
    later.bNow = 0;
    // Seconds since midnight, here 82800 for 23:00.
    later.nBeginAtSecond = 23 * 3600;
    m_pFrame->OnStartCommand(later);
    EXPECT_TRUE(m_pWindow->ControlBar()->IsWaitingShown());
    m_pFrame->Stop();
    EXPECT_FALSE(m_pWindow->ControlBar()->IsWaitingShown());
}

TEST_F(MainWindowTest, StatusWindowTakesLinesOnlyOnceShown) {
    Build();
    CStatusWindow& status = *m_pWindow->StatusWindow();
    QAction& toggle = *m_pWindow->Action(ID_VIEW_STATUS);
    EXPECT_EQ(status.windowTitle(), "Pictova Status");
    m_pFrame->ShowStatus("before");
    toggle.trigger();
    EXPECT_TRUE(status.isVisible());
    EXPECT_TRUE(toggle.isChecked());
    // Lines are collected and reach the list with a flush. Without it an empty list would prove
    // nothing.
    status.Flush();
    EXPECT_EQ(status.m_pList->count(), 0);

    m_pFrame->ShowStatus("one");
    status.close(); // the close box
    EXPECT_FALSE(status.isVisible());
    EXPECT_FALSE(toggle.isChecked());
    // Closed by its box, the window goes on taking lines: "two" is there when it is shown again.
    // Hiding it from the menu, further down, ends that.
    m_pFrame->ShowStatus("two");
    toggle.trigger();
    EXPECT_TRUE(status.isVisible());
    status.Flush();
    ASSERT_EQ(status.m_pList->count(), 2);
    EXPECT_EQ(status.m_pList->item(1)->text(), "two");
    // The newest line is selected.
    EXPECT_EQ(status.m_pList->currentRow(), 1);

    toggle.trigger(); // hidden from the menu: lines are dropped again
    EXPECT_FALSE(status.isVisible());
    m_pFrame->ShowStatus("three");
    status.Flush();
    EXPECT_EQ(status.m_pList->count(), 2);
}

// The device layer reports a failure while it is locked. The line reaches
// the window from the grabbing thread while the UI thread is busy taking
// that same lock (About, Information and Diagnostics ask for the interface
// text): the worker must not wait for the UI thread, or neither goes on.
TEST_F(MainWindowTest, DeviceStatusLineWhileTheUiThreadAsksForTheInterfaceText) {
    Build();
    m_pWindow->Action(ID_VIEW_STATUS)->trigger();
    CStatusWindow& status = *m_pWindow->StatusWindow();
    // Two flags tell the outcomes apart: bReporting alone means the worker is stuck handing over
    // its line, neither means that no failure was reported. They are atomic because two threads
    // use them.
    std::atomic<bool> bReporting{false}, bReported{false};
    // Runs on the grabbing thread and refers to local variables, so it is removed again before the
    // test ends.
    DevSetStatusCallback([&](const std::string& line) {
        bReporting = true;
        m_pWindow->AddStatusLine(line);
        bReported = true;
    });
    // The file does not exist, so opening it fails and produces the status line.
    ASSERT_TRUE(DevSelectSource(("file:" + Dir() + "missing.png").c_str(), 0));
    std::thread grabber([] { DevOpen(0, nullptr); });
    // The UI thread stays out of its event loop, as it does while it waits
    // for the layer's lock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Sleeping without processing events keeps the UI thread as good as blocked. A line that
    // needed it to be delivered would leave bReported false until the five seconds are over.
    while (!bReported && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(bReporting);
    EXPECT_TRUE(bReported) << "the grabbing thread waits for the UI thread";
    while (!bReported) // free the worker whatever happened
        QCoreApplication::processEvents();
    // Called while the worker may still be inside the device layer, which is the meeting of the
    // two threads this test is about.
    EXPECT_NE(DevGetInterfaceText(), nullptr);
    grabber.join();
    DevSetStatusCallback(nullptr);
    DevClose();
    // The line came from another thread and may still wait as an event for the UI thread.
    QCoreApplication::processEvents();
    status.Flush();
    ASSERT_GE(status.m_pList->count(), 1);
    EXPECT_NE(status.m_pList->item(0)->text().indexOf("missing.png"), -1);
}

TEST_F(MainWindowTest, StatusWindowClearKeepsTheWidestExtent) {
    Build();
    m_pWindow->Action(ID_VIEW_STATUS)->trigger();
    CStatusWindow& status = *m_pWindow->StatusWindow();
    // 300 wide letters are meant to exceed the list, so that it needs its horizontal scroll bar.
    m_pFrame->ShowStatus(std::string(300, 'W'));
    // Read without a flush: the width is measured when a line arrives, before it is in the list.
    const int nWide = status.MaxWidth();
    EXPECT_GT(nWide, status.m_pList->viewport()->width());
    m_pFrame->ShowStatus("short");
    status.Flush();
    EXPECT_EQ(status.m_pList->count(), 2);
    EXPECT_EQ(status.MaxWidth(), nWide);
    // Qt updates the range of the scroll bar while it handles events, so they are processed before
    // it is read.
    QCoreApplication::processEvents();
    EXPECT_GT(status.m_pList->horizontalScrollBar()->maximum(), 0);
    QTest::mouseClick(status.findChild<QPushButton*>(), Qt::LeftButton);
    EXPECT_EQ(status.m_pList->count(), 0);
    // Clearing removes the lines but does not narrow the scrolling range again.
    EXPECT_EQ(status.MaxWidth(), nWide);
    status.m_pStayOnTop->click();
    EXPECT_TRUE(status.windowFlags() & Qt::WindowStaysOnTopHint);
    // Qt hides a window when its flags change, so the status window has to show itself again.
    EXPECT_TRUE(status.isVisible());
}

TEST_F(MainWindowTest, StatusWindowHoldsAHundredThousandLines) {
    Build();
    m_pWindow->Action(ID_VIEW_STATUS)->trigger();
    CStatusWindow& status = *m_pWindow->StatusWindow();
    constexpr int kLines = 100000;
    for (int i = 0; i < kLines; ++i) {
        m_pWindow->AddStatusLine("line " + std::to_string(i));
        if (i % 1000 == 0)
            QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
    // Every line is kept; old ones do not make room for new ones.
    ASSERT_EQ(status.m_pList->count(), kLines);
    EXPECT_EQ(status.m_pList->currentRow(), kLines - 1);
    EXPECT_EQ(status.m_pList->item(kLines - 1)->text(), "line 99999");
}

TEST_F(MainWindowTest, SnapShowsThePictureItTook) {
    Build();
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(Dir() + "out.jpg")));
    // The images must be off beforehand, or the check after the snap would say nothing.
    ASSERT_FALSE(m_pWindow->ClientArea()->ShowsImages());
    // Triggered as the menu command, which also turns the images on. The next test calls Snap on
    // the frame and expects them to stay off.
    m_pWindow->Action(ID_SNAP)->trigger();
    m_loop.RunAll();
    EXPECT_TRUE(m_pWindow->ClientArea()->ShowsImages());
    EXPECT_TRUE(m_pWindow->Action(ID_VIEW_IMAGES)->isChecked());
    EXPECT_EQ(m_pWindow->ClientArea()->Picture().size(), QSize(64, 48));
    // The menu still takes it away.
    m_pWindow->Action(ID_VIEW_IMAGES)->trigger();
    EXPECT_FALSE(m_pWindow->ClientArea()->ShowsImages());
}

// The cycle's own captures leave the choice of View → Captured Images alone.
TEST_F(MainWindowTest, CapturedImagesShowsTheLastPicture) {
    Build();
    QImage picture(64, 48, QImage::Format_RGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(Dir() + "out.jpg")));
    // Goes past the menu command, as the captures of the cycle do: the picture is loaded but not
    // brought into view.
    m_pFrame->Snap();
    m_loop.RunAll();
    EXPECT_EQ(m_pWindow->ClientArea()->Picture().size(), QSize(64, 48));
    EXPECT_FALSE(m_pWindow->ClientArea()->ShowsImages());
    m_pWindow->Action(ID_VIEW_IMAGES)->trigger();
    EXPECT_TRUE(m_pWindow->ClientArea()->ShowsImages());
    m_pWindow->Action(ID_VIEW_IMAGES)->trigger();
    EXPECT_FALSE(m_pWindow->ClientArea()->ShowsImages());
}

TEST_F(MainWindowTest, SplashGoesOnAKeyOrAClick) {
    Build();
    for (bool bKey : {true, false}) {
        int nGone = 0;
        // A minute is far longer than the test takes, so the key or the click is what ends it, not
        // the time. The function counts how often the splash reports that it is gone.
        CSplashWindow splash([&] { ++nGone; }, 60 * 1000);
        splash.show();
        // The key goes to the main window, not to the splash, which must notice it all the same.
        if (bKey)
            QTest::keyClick(m_pWindow.get(), Qt::Key_Space);
        else
            QTest::mouseClick(&splash, Qt::LeftButton);
        QCoreApplication::processEvents();
        EXPECT_EQ(nGone, 1) << (bKey ? "key" : "click");
        EXPECT_FALSE(splash.isVisible());
        splash.Dismiss(); // once only
        EXPECT_EQ(nGone, 1);
    }
}

TEST_F(MainWindowTest, StartCommandWithATimeShowsTheWaitingMark) {
    Build();
    // Answers the start dialog with 23:59 and its own OK, so the choice passes the dialog's checks
    // on its way to the frame.
    m_pWindow->m_runModal = [](QDialog& dialog) {
        auto& start = dynamic_cast<CStartDialog&>(dialog);
        start.m_pAt->setChecked(true);
        start.m_pHour->setText("23");
        start.m_pMinute->setText("59");
        start.OnOk();
        return start.result();
    };
    m_pWindow->Action(ID_START)->trigger();
    // A cycle that waits for its start time already counts as running, which is why Start is off.
    EXPECT_TRUE(m_pFrame->IsRunning());
    EXPECT_TRUE(m_pWindow->ControlBar()->IsWaitingShown());
    EXPECT_FALSE(m_pWindow->Action(ID_START)->isEnabled());
}

TEST_F(MainWindowTest, ConfigureRefreshesTheControlBarWhateverTheButton) {
    Build();
    m_pSettings->m_nFormat = 2;
    m_pWindow->RefreshControlBar();
    // Cancel first: after OK the format would be 1 already, and a cancelled change to 1 could not
    // be told from an accepted one.
    for (bool bOk : {false, true}) {
        m_pWindow->m_runModal = [bOk](QDialog& dialog) {
            auto& sheet = dynamic_cast<CGeneralSheet&>(dialog);
            sheet.show();
            sheet.SetActivePage(2);
            sheet.m_pFormat->m_pFormats->button(1)->click();
            (bOk ? sheet.OkButton() : sheet.CancelButton())->click();
            return sheet.result();
        };
        m_pWindow->Action(ID_CONFIGURE)->trigger();
        EXPECT_EQ(m_pWindow->ControlBar()->ShownFormat(), bOk ? 1 : 2);
        // Settings made anew from the profile show that OK stored the format and Cancel did not.
        EXPECT_EQ(MakeSettings()->m_nFormat, bOk ? 1 : 2);
    }
}

TEST_F(MainWindowTest, SelectProfileLoadsTheChosenProfile) {
    Build();
    ASSERT_TRUE(m_pSettings->Save());
    CProfileCatalog catalog(Dir());
    ASSERT_TRUE(catalog.CopyProfile("(default)", "attic"));
    // Begins on the default, so that "attic" as the current profile at the end comes from the
    // dialog.
    catalog.SetCurrentProfile("(default)");
    {
        // Written through settings of its own, which are gone before the window loads the file.
        // The window's settings still hold the old values.
        CSettings attic(Dir(), Dir());
        attic.ResolveProfilePath(catalog.GetProfileFileName("attic"));
        attic.Load();
        attic.m_nDuration = 99;
        attic.m_strDevice = "test";
        ASSERT_TRUE(attic.Save());
    }
    // Taken before the profile changes, to compare with afterwards.
    const int nInterval = m_pFrame->GetSnapInterval();
    m_pWindow->m_runModal = [](QDialog& dialog) {
        auto& profiles = dynamic_cast<CProfileDialog&>(dialog);
        profiles.m_pNames->setCurrentIndex(profiles.m_pNames->findText("attic"));
        profiles.OnOk();
        return profiles.result();
    };
    m_pWindow->Action(ID_SELECT_PROFILE)->trigger();
    // The frame and the window refer to this settings object, so the profile is loaded into it
    // rather than into a new one.
    EXPECT_EQ(m_pSettings->m_nDuration, 99);
    EXPECT_EQ(m_pSettings->GetProfilePath(),
              catalog.ProfilePath(catalog.GetProfileFileName("attic")));
    EXPECT_EQ(CProfileCatalog(Dir()).GetCurrentProfile(""), "attic");
    // The running interval waits for the next configuration; the profile's
    // source is opened at once.
    EXPECT_EQ(m_pFrame->GetSnapInterval(), nInterval);
    // "auto" was opened when the frame was built, and "test" is the source of the chosen profile.
    EXPECT_EQ(m_pServices->m_arrOpened, (std::vector<std::string>{"auto", "test"}));
}
