// SPDX-License-Identifier: GPL-3.0-or-later
// The Camera page over the program's own listing and trials, with the
// stand-in camera of tests/fakecam preloaded (CMakeLists.txt runs each case
// with the FAKECAM_ settings it needs): what a user with that camera sees.
#include "UiFixture.h"

#include "CameraPage.h"
#include "Clock.h"
#include "DialUpProvider.h"
#include "GeneralSheet.h"
#include "ImageSizePage.h"
#include "NullCaptureDevice.h"
#include "QtFrameLoop.h"
#include "SheetServices.h"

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

} // namespace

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
