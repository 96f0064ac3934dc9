// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop as the program wires it, and its Camera page over the
// program's own listing and trials, with the stand-in camera of
// tests/fakecam preloaded (CMakeLists.txt runs each case with the FAKECAM_
// settings it needs): what a user with that camera, or without one, sees.
#include "UiFixture.h"

#include "CameraPage.h"
#include "Clock.h"
#include "DesktopSession.h"
#include "DialUpProvider.h"
#include "GeneralSheet.h"
#include "ImageSizePage.h"
#include "MainFrame.h"
#include "NullCaptureDevice.h"
#include "QtFrameLoop.h"
#include "SheetServices.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>

namespace {

class CameraPageCameraTest : public CUiTest {
protected:
    CameraPageCameraTest()
        : m_services(DefaultSheetServices(m_camera, m_loop, SystemClock(),
                                          [] { return std::shared_ptr<IDialUpProvider>(); })) {}

    // Takes a test picture of the page's choice and waits for its answer.
    void TakeTestPicture(CCameraPage& page) {
        page.m_pTest->click();
        QElapsedTimer timer;
        timer.start();
        while (m_services.pendingTrials() > 0 && timer.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            50);
        ASSERT_EQ(m_services.pendingTrials(), 0);
    }

    CNullCamera m_camera;
    CQtFrameLoop m_loop;
    SSheetServices m_services;
};

// Runs the event loop until done() or a few seconds have passed.
bool Await(const std::function<bool()>& done) {
    QElapsedTimer timer;
    timer.start();
    while (!done() && timer.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

class DesktopTest : public CUiTest {
protected:
    void SetUp() override {
        CUiTest::SetUp();
        ::setenv("XDG_CONFIG_HOME", (m_dir / "config").c_str(), 1);
        CAppOptions options;
        options.strHome = (m_dir / "home").string();
        m_pSession = std::make_unique<CDesktopSession>(options);
        ASSERT_TRUE(m_pSession->Start()) << m_pSession->LastError();
    }
    void TearDown() override {
        m_pSession.reset();
        CUiTest::TearDown();
    }
    CMainWindow& Window() { return m_pSession->Window(); }
    CMainFrame& Frame() { return *m_pSession->App().MainFrame(); }
    // Snap, as the toolbar does, and the picture it took in the window.
    void SnapAndSee() {
        ASSERT_TRUE(Window().Action(ID_SNAP)->isEnabled());
        Window().Action(ID_SNAP)->trigger();
        ASSERT_TRUE(Await([this] { return !Frame().IsSnapping(); }));
        EXPECT_TRUE(Frame().LastCaptureStored());
        EXPECT_TRUE(Window().ClientArea()->ShowsImages());
        EXPECT_FALSE(Window().ClientArea()->Picture().isNull());
    }

    std::unique_ptr<CDesktopSession> m_pSession;
};

} // namespace

TEST_F(DesktopTest, WithTheCameraThereAreNoWords) {
    EXPECT_FALSE(Window().ClientArea()->ShowsNoCamera());
    SnapAndSee();
    // The profile's 320 x 240 is not among the camera's sizes: its nearest.
    EXPECT_EQ(Window().ClientArea()->Picture().size(), QSize(640, 480));
}

TEST_F(DesktopTest, WithoutACameraTheTestCardIsOneClickAway) {
    CClientArea& client = *Window().ClientArea();
    EXPECT_EQ(client.NoCameraText().toStdString(),
              "No camera found — choose the test card or a picture file in Configure → Camera");
    EXPECT_TRUE(Window().Action(ID_START)->isEnabled());
    EXPECT_FALSE(Window().Action(ID_SNAP)->isEnabled());
    client.m_pUseTestCard->click();
    EXPECT_FALSE(client.ShowsNoCamera());
    SnapAndSee();
    CSettings saved((m_dir / "home").string() + "/", (m_dir / "home").string() + "/");
    saved.Load();
    EXPECT_EQ(saved.m_strDevice, "test");
}

TEST_F(DesktopTest, ACameraNotAllowedGivesItsReason) {
    CClientArea& client = *Window().ClientArea();
    EXPECT_EQ(client.NoCameraText().toStdString(),
              "No camera could be opened — choose the test card or a picture file in Configure → "
              "Camera");
    EXPECT_NE(client.NoCameraReason().indexOf("Permission denied"), -1)
        << client.NoCameraReason().toStdString();
}

TEST_F(CameraPageCameraTest, ListsTheCameraAndTakesItsPicture) {
    auto settings = MakeSettings();
    settings->SetImageSize(1280, 720);
    CGeneralSheet sheet(*settings, m_services, 0);
    sheet.show();
    ASSERT_TRUE(sheet.SetActivePage(sheet.CameraPageIndex()));
    CCameraPage& page = *sheet.m_pCamera;
    const int nCamera = page.m_pSource->findText(
        "Fakecam Camera — /dev/v4l/by-id/usb-Fakecam_Camera_FC0001-video-index0");
    ASSERT_GE(nCamera, 0) << page.m_pSource->itemText(1).toStdString();
    page.m_pSource->setCurrentIndex(nCamera);

    std::vector<std::string> sizes;
    for (int i = 0; i < sheet.m_pSize->m_pSizes->count(); ++i)
        sizes.push_back(sheet.m_pSize->m_pSizes->item(i)->text().toStdString());
    EXPECT_EQ(sizes, (std::vector<std::string>{"640 x 480", "1280 x 720", "1920 x 1080"}));

    TakeTestPicture(page);
    ASSERT_FALSE(page.m_pPicture->pixmap().isNull()) << page.m_pNote->text().toStdString();
    EXPECT_NE(page.m_pNote->text().indexOf(": 1280 x 720"), -1)
        << page.m_pNote->text().toStdString();
    EXPECT_TRUE(page.ReleasedCamera());

    page.m_pSource->setCurrentIndex(page.m_pSource->findText("The first camera found"));
    TakeTestPicture(page);
    EXPECT_FALSE(page.m_pPicture->pixmap().isNull()) << page.m_pNote->text().toStdString();

    sheet.OkButton()->click();
    EXPECT_EQ(settings->m_strDevice, "auto");
}

TEST_F(CameraPageCameraTest, CameraNotAllowedSaysWhy) {
    CGeneralSheet sheet(*MakeSettings(), m_services, 0);
    sheet.show();
    ASSERT_TRUE(sheet.SetActivePage(sheet.CameraPageIndex()));
    CCameraPage& page = *sheet.m_pCamera;
    page.m_pSource->setCurrentIndex(1); // the one camera listed
    EXPECT_NE(page.m_pSource->currentText().indexOf("Permission denied"), -1)
        << page.m_pSource->currentText().toStdString();
    TakeTestPicture(page);
    EXPECT_TRUE(page.m_pPicture->pixmap().isNull());
    const std::string note = page.m_pNote->text().toStdString();
    EXPECT_EQ(note.rfind("No picture: ", 0), 0u) << note;
    EXPECT_NE(note.find("Permission denied"), std::string::npos) << note;
}
