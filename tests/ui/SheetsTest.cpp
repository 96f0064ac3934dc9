// SPDX-License-Identifier: GPL-3.0-or-later
// The two configuration sheets driven through their widgets: what each page
// shows of the settings and what OK writes back (in memory and in the
// profile), the pages chosen by the device, the refused values, Cancel.
#include "UiFixture.h"

#include "AtomicClockPage.h"
#include "CameraPage.h"
#include "CaptionPage.h"
#include "Clock.h"
#include "ClockSetter.h"
#include "DialUpProvider.h"
#include "ExternalCtrlPage.h"
#include "FTPPage.h"
#include "FormatPage.h"
#include "FrameLoop.h"
#include "FrequencyPage.h"
#include "GeneralSheet.h"
#include "HttpPage.h"
#include "ImagePage.h"
#include "ImageSizePage.h"
#include "InternetSheet.h"
#include "ModuleDirScope.h"
#include "MqttPage.h"
#include "NamingPage.h"
#include "NullCaptureDevice.h"
#include "OfflineImageDialog.h"
#include "RASPage.h"
#include "SchedulePage.h"
#include "SpinEdit.h"
#include "ThumbnailPage.h"
#include "TimelapsePage.h"
#include "WebAccessPage.h"
#include "netlume/Netlume.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <sstream>

namespace {

// Opens both configuration sheets on made-up settings and services, works them through their
// widgets, and compares the settings afterwards, in the object at hand and in one read again from
// the profile. Two case tables give a prepare, an edit and a check step, which their loops run
// around showing the sheet and pressing OK; the other tests follow the same path by hand. Settings
// made later in a test see what an earlier OK saved. This clock setter is shared by the sheets
// built from TestServices and keeps its list of set times, so a test must compare that list with
// its earlier length.
CFakeClockSetter g_setter;

// A camera as the listing gives it: its sizes in two formats, and one
// format the program cannot read.
SCameraInfo AcmeCam() {
    SCameraInfo camera;
    camera.kind = "v4l2";
    camera.spec = "v4l2:/dev/v4l/by-id/usb-Acme_Cam_01-video-index0";
    camera.name = "Acme Cam";
    camera.node = "/dev/video2";
    camera.byId = {"/dev/v4l/by-id/usb-Acme_Cam_01-video-index0"};
    camera.byPath = {"/dev/v4l/by-path/pci-0000:00:14.0-usb-0:1:1.0-video-index0"};
    SCameraFormat mjpeg;
    mjpeg.fourcc = "MJPG";
    mjpeg.readable = true;
    mjpeg.sizes = {{1280, 720, {30}}, {640, 480, {30}}};
    // The copy takes over readable = true; the code and sizes are then replaced. The two readable
    // formats share 640 x 480, so the Size page is expected to list it once, with 320 x 240 before
    // it and 1280 x 720 after.
    SCameraFormat yuyv = mjpeg;
    yuyv.fourcc = "YUYV";
    yuyv.sizes = {{320, 240, {30}}, {640, 480, {30}}};
    SCameraFormat odd;
    odd.fourcc = "Y16 ";
    // This size belongs to the format that is not marked readable. It must not turn up on the Size
    // page, which is why no readable format offers 160 x 120.
    odd.sizes = {{160, 120, {}}};
    camera.formats = {mjpeg, yuyv, odd};
    return camera;
}

// Builds the full set of answers a sheet asks for, with dial-up present or not by bRas. The trial
// of a source and the release of the camera are not set here; tests that depend on them put in
// their own. A test may replace any other member on its copy before it builds the sheet.
SSheetServices TestServices(bool bRas = true) {
    SSheetServices services;
    services.cameras = [] {
        SCameraInfo module; // a camera a module lists has only its Device value
        module.kind = "libcamera";
        module.spec = "libcamera:/base/soc/i2c0mux/i2c@1/imx708@1a";
        module.name = "imx708";
        return std::vector<SCameraInfo>{AcmeCam(), module};
    };
    services.standardSizes = [] {
        return std::vector<std::pair<int, int>>{{160, 120}, {320, 240}, {640, 480}};
    };
    services.supportsCustomSize = [] { return true; };
    services.rasAvailable = [bRas] { return bRas; };
    // Given even when bRas is false, so the test without dial-up shows that the page leaves the
    // entries out because of rasAvailable and not because the list is empty.
    services.rasEntries = [] { return std::vector<std::string>{"work vpn", "home dsl"}; };
    // Answers without a network. One address gives an empty page, for the failure message of the
    // Time Sync buttons; any other gives a page with the fixed time 13:53:44 on 17 December 2026,
    // whose parts that test looks for in the shared clock setter.
    services.fetchPage = [](const std::string& url) -> std::string {
        if (url == "http://127.0.0.1/empty")
            return "";
        return "<PRE>\nA Dec. 17, 2026 13:53:44 UTC Universal Time\n</PRE>\n";
    };
    services.pClockSetter = &g_setter;
    services.filmCodecs = [] {
        SFilmCodecs codecs;
        codecs.bModule = true;
        codecs.usable = {"h264", "av1"};
        return codecs;
    };
    // An empty text means there is no problem, so the AVIF box can be used. Tests of the other
    // case return the reason instead.
    services.avifProblem = [] { return std::string(); };
    return services;
}

// Runs what is posted or started at once, on the calling thread.
class CDirectLoop : public IFrameLoop {
public:
    void Post(std::function<void()> call) override { call(); }
    void Send(std::function<void()> call) override { call(); }
    void StartThread(std::function<void()> body) override { body(); }
};

// The settings whose values differ between two dumps.
std::set<std::string> Changed(const std::vector<std::pair<std::string, std::string>>& before,
                              const std::vector<std::pair<std::string, std::string>>& after) {
    std::set<std::string> changed;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i])
            changed.insert(after[i].first);
    return changed;
}

std::vector<QString> ItemTexts(const QComboBox* pCombo) {
    std::vector<QString> texts;
    for (int i = 0; i < pCombo->count(); ++i)
        texts.push_back(pCombo->itemText(i));
    return texts;
}

// A self-signed pair made by openssl in DIR: DIR/NAME.pem and DIR/NAME.key.
bool MakeCertificate(const std::string& strDir, const std::string& strName,
                     const std::string& strKeyType = "ec -pkeyopt ec_paramgen_curve:P-256") {
    // The key type goes into the command without quotes, so the default splits into the argument
    // of -newkey and a -pkeyopt option, while "rsa:2048" stays one word. The directory must end in
    // a slash, since the name is joined straight to it. -nodes leaves the key without a
    // passphrase, so it can be read with no prompt.
    const std::string command = "openssl req -x509 -newkey " + strKeyType +
                                " -nodes -subj /CN=localhost -days 2 -keyout '" + strDir + strName +
                                ".key' -out '" + strDir + strName + ".pem' >/dev/null 2>&1";
    // The command's output is thrown away; a missing openssl or a refused option shows only as
    // false here, which the callers assert on.
    return std::system(command.c_str()) == 0;
}

// Qt ignores click() on a disabled button, and the cases with a greyed AVIF box count on that. On
// a check box a click toggles, so what it leads to depends on the state the settings gave the box.
void Click(QAbstractButton* pButton) {
    pButton->click();
}

// Empties the field first and then sends the text key by key, so the field takes it as it would
// from a user, with its validator and signals at work. An empty text leaves the field empty, which
// the case with no certificate name uses.
void Type(QLineEdit* pEdit, const QString& text) {
    pEdit->selectAll();
    pEdit->clear();
    QTest::keyClicks(pEdit, text);
}

// One visit to one page of the general sheet. prepare runs before the sheet is built, edit while
// the page is open, and check twice after OK: on the settings the sheet worked on and on settings
// read anew. A check may therefore look only at values that are stored in the profile.
struct GeneralCase {
    const char* description;
    int nPage; // index with the device's standard pages
    std::function<void(CSettings&)> prepare;
    std::function<void(CGeneralSheet&)> edit; // checks the shown values, then changes them
    std::function<void(const CSettings&)> check;
};

// Many rows also test defaults, since edit first looks at what the page shows: thumbnail width 80,
// film frame rate 25, quality 23. A changed default has to be changed here too. The rows run in
// this order over one profile, so a value saved by one row is what the next row starts from.
const std::vector<GeneralCase> kGeneralCases = {
    {"Frequency: interval text, unit, continuous", 0,
     [](CSettings& s) {
         s.m_nDuration = 30;
         s.m_nDurationUnits = 1;
     },
     [](CGeneralSheet& sh) {
         EXPECT_EQ(sh.m_pFrequency->m_pDuration->text(), "30");
         EXPECT_EQ(sh.m_pFrequency->m_pUnits->checkedId(), 1);
         // Typed with a letter at the end on purpose: the interval is read up to the first
         // character that is no digit, so check expects 15. The unit button's id is the number
         // stored, here 2.
         Type(sh.m_pFrequency->m_pDuration->Edit(), "15x");
         Click(sh.m_pFrequency->m_pUnits->button(2));
         Click(sh.m_pFrequency->m_pContinuous);
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_nDuration, 15);
         EXPECT_EQ(s.m_nDurationUnits, 2);
         EXPECT_EQ(s.m_bContinuous, 1);
     }},
    {"Size: a standard size from the list", 1, [](CSettings& s) { s.SetImageSize(320, 240); },
     [](CGeneralSheet& sh) {
         // TestServices lists 160 x 120, 320 x 240 and 640 x 480 in that order, so 320 x 240 is
         // row 1 and choosing row 2 must store 640 x 480.
         EXPECT_EQ(sh.m_pSize->m_pSizes->currentRow(), 1);
         EXPECT_EQ(sh.m_pSize->m_pSizes->item(2)->text(), "640 x 480");
         sh.m_pSize->m_pSizes->setCurrentRow(2);
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_nImageWidth, 640);
         EXPECT_EQ(s.m_nImageHeight, 480);
         EXPECT_EQ(s.m_bCustomImageSize, 0);
     }},
    {"Size: a custom size", 1, [](CSettings&) {},
     [](CGeneralSheet& sh) {
         EXPECT_FALSE(sh.m_pSize->m_pCustomWidth->isEnabled());
         // The width and height stay greyed until the custom kind is chosen, so this click has to
         // come before the typing. The typed size lands in settings of its own, apart from the
         // standard width and height.
         Click(sh.m_pSize->m_pKind->button(1));
         EXPECT_TRUE(sh.m_pSize->m_pCustomWidth->isEnabled());
         Type(sh.m_pSize->m_pCustomWidth, "800");
         Type(sh.m_pSize->m_pCustomHeight, "600");
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_bCustomImageSize, 1);
         EXPECT_EQ(s.m_nCustomImageWidth, 800);
         EXPECT_EQ(s.m_nCustomImageHeight, 600);
     }},
    {"Format: format, quality with its number, grey", 2,
     [](CSettings& s) {
         s.m_nFormat = 0;
         s.m_nImageQuality = 50;
     },
     [](CGeneralSheet& sh) {
         EXPECT_EQ(sh.m_pFormat->m_pFormats->checkedId(), 0);
         EXPECT_EQ(sh.m_pFormat->m_pQualityValue->text(), "50");
         EXPECT_EQ(sh.m_pFormat->m_pFormats->button(4)->text(), "WebP");
         Click(sh.m_pFormat->m_pFormats->button(5));
         // The number beside the slider must follow at once, before OK, so it is looked at between
         // the change and the saving.
         sh.m_pFormat->m_pQuality->setValue(90);
         EXPECT_EQ(sh.m_pFormat->m_pQualityValue->text(), "90");
         Click(sh.m_pFormat->m_pGrayscale);
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_nFormat, 5);
         EXPECT_EQ(s.m_nImageQuality, 90);
         EXPECT_EQ(s.m_bGrayscale, 1);
     }},
    {"Schedule: days, periods added and deleted in order", 3,
     [](CSettings& s) {
         s.m_arrPeriods = {"08:00  -  12:00"};
         s.m_bDays[6] = 0;
     },
     [](CGeneralSheet& sh) {
         CSchedulePage& page = *sh.m_pSchedule;
         ASSERT_EQ(page.m_pPeriods->count(), 1);
         EXPECT_FALSE(page.m_pDays[6]->isChecked());
         EXPECT_EQ(page.m_pPeriods->font().family(), "Courier New");
         page.AppendPeriod("13:00  -  17:00");
         page.AppendPeriod("18:00  -  19:00");
         // Row 0 is the period from prepare. Deleting it after two were added shows that the rest
         // move up and keep their order: 13:00 first, then 18:00.
         page.m_pPeriods->setCurrentRow(0);
         page.OnDelete();
         Click(page.m_pUseSchedule);
         // A click toggles, so day 0 must start ticked for the check to find 0. Day 6 was cleared
         // by prepare and is not touched, and its 0 has to survive OK.
         Click(page.m_pDays[0]);
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_arrPeriods,
                   (std::vector<std::string>{"13:00  -  17:00", "18:00  -  19:00"}));
         EXPECT_EQ(s.m_bUseSchedule, 1);
         EXPECT_EQ(s.m_bDays[0], 0);
         EXPECT_EQ(s.m_bDays[6], 0);
     }},
    {"Naming: chosen file split, counter, wrap count beyond the old spin bound", 4,
     [](CSettings& s) { s.m_nCounter = 7; },
     [](CGeneralSheet& sh) {
         CNamingPage& page = *sh.m_pNaming;
         EXPECT_EQ(page.m_pCounter->text(), "7");
         // The path is split after its last slash: the directory keeps the slash as "/srv/pics/"
         // and the file name is "cam.jpg".
         page.SetChosenPath("/srv/pics/cam.jpg");
         Type(page.m_pCounter, "12");
         Type(page.m_pWrapCount->Edit(), "50000");
         Click(page.m_pWrapImages);
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_strDirectory, "/srv/pics/");
         EXPECT_EQ(s.m_strFileName, "cam.jpg");
         EXPECT_EQ(s.m_nCounter, 12);
         EXPECT_EQ(s.m_nWrapCount, 50000);
         EXPECT_EQ(s.m_bWrapImages, 1);
     }},
    {"Naming: archive bounds", 4, [](CSettings& s) { s.m_nKeepCount = 500; },
     [](CGeneralSheet& sh) {
         CNamingPage& page = *sh.m_pNaming;
         EXPECT_EQ(page.m_pKeepDays->text(), "0");
         EXPECT_EQ(page.m_pKeepCount->text(), "500");
         Type(page.m_pKeepDays, "30");
         // Zero is a valid entry for both bounds, so going from 500 back to 0 must be stored and
         // not taken for an empty field.
         Type(page.m_pKeepCount, "0");
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_nKeepDays, 30);
         EXPECT_EQ(s.m_nKeepCount, 0);
     }},
    {"Thumbnail: size at both ends of its range", 5, [](CSettings&) {},
     [](CGeneralSheet& sh) {
         EXPECT_EQ(sh.m_pThumbnail->m_pWidth->text(), "80");
         // 320 and 32 are the two ends of the allowed range and must both be taken; 31 and 400 are
         // refused in the range test further down.
         Type(sh.m_pThumbnail->m_pWidth, "320");
         Type(sh.m_pThumbnail->m_pHeight, "32");
         Click(sh.m_pThumbnail->m_pGenerate);
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_nThumbnailWidth, 320);
         EXPECT_EQ(s.m_nThumbnailHeight, 32);
         EXPECT_EQ(s.m_bThumbnailGenerate, 1);
     }},
    {"Caption: text, corner, font label", 6,
     [](CSettings& s) {
         s.m_strCaptionText = "hello";
         s.m_nCaptionOrientation = 0;
         s.m_nCaptionFontSize = 14;
     },
     [](CGeneralSheet& sh) {
         EXPECT_EQ(sh.m_pCaption->m_pText->text(), "hello");
         EXPECT_EQ(sh.m_pCaption->m_pCorners->checkedId(), 0);
         // Only the end of the label is compared, since the font's name before it is not set by
         // this row. The size comes from the settings and must come back as 14 although the row
         // does not touch it.
         EXPECT_TRUE(sh.m_pCaption->m_pFontLabel->text().endsWith(", 14pt"));
         Type(sh.m_pCaption->m_pText, "%H:%M %C");
         Click(sh.m_pCaption->m_pCorners->button(2));
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_strCaptionText, "%H:%M %C");
         EXPECT_EQ(s.m_nCaptionOrientation, 2);
         EXPECT_EQ(s.m_nCaptionFontSize, 14);
     }},
    {"Image: sliders at value plus 50; mode and port hidden, their values kept", 7,
     [](CSettings& s) {
         s.m_nRedValue = 10;
         s.m_nSnappyPort = 2;
         s.m_nSnappyMode = 3;
     },
     [](CGeneralSheet& sh) {
         CImagePage& page = *sh.m_pImage;
         // A slider stands 50 above its value so that it can run from 0: a value of 10 shows as
         // 60, a slider at 30 stores 30 - 50 = -20, and one at 100 stores 50. The number beside it
         // shows the stored value, not the slider's position.
         EXPECT_EQ(page.m_pSliders[CImagePage::kRed]->value(), 60);
         EXPECT_EQ(page.m_pValues[CImagePage::kRed]->text(), "10");
         for (QLabel* pLabel : page.findChildren<QLabel*>()) {
             if (pLabel->text() == "Printer port:" || pLabel->text() == "Capture mode:") {
                 EXPECT_FALSE(pLabel->isVisible()) << pLabel->text().toStdString();
             }
         }
         // A hidden control must not cost its setting: check still expects the port 2 and the mode
         // 3 that prepare put in.
         EXPECT_FALSE(page.m_pPort->isVisible());
         EXPECT_FALSE(page.m_pMode->isVisible());
         page.m_pSliders[CImagePage::kRed]->setValue(30);
         EXPECT_EQ(page.m_pValues[CImagePage::kRed]->text(), "-20");
         page.m_pSliders[CImagePage::kBrightness]->setValue(100);
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_nRedValue, -20);
         EXPECT_EQ(s.m_nBrightness, 50);
         EXPECT_EQ(s.m_nSnappyMode, 3);
         EXPECT_EQ(s.m_nSnappyPort, 2);
     }},
    {"External Control: the URL before, the program after", 8, [](CSettings&) {},
     [](CGeneralSheet& sh) {
         // A check box and its text field share an index: 0 is the URL called before the picture,
         // 3 the program run after it. The text must be stored with its % codes as typed; nothing
         // is filled in at this point.
         Click(sh.m_pExternal->m_pChecks[0]);
         Type(sh.m_pExternal->m_pEdits[0], "http://127.0.0.1/pre?n=%C");
         Click(sh.m_pExternal->m_pChecks[3]);
         Type(sh.m_pExternal->m_pEdits[3], "/bin/true %F");
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_bPreCallUrl, 1);
         EXPECT_EQ(s.m_strPreUrl, "http://127.0.0.1/pre?n=%C");
         EXPECT_EQ(s.m_bPostRun, 1);
         EXPECT_EQ(s.m_strPostRunProgram, "/bin/true %F");
     }},
    {"Timelapse: every control, greyed until films are on", 10,
     [](CSettings& s) {
         s.m_strTimelapsePeriod = "hour";
         s.m_nTimelapseKeepCount = 30;
     },
     [](CGeneralSheet& sh) {
         CTimelapsePage& page = *sh.m_pTimelapse;
         EXPECT_EQ(page.m_pPeriod->currentData().toString(), "hour");
         EXPECT_EQ(page.m_pFrameRate->text(), "25");
         EXPECT_EQ(page.m_pQuality->text(), "23");
         EXPECT_EQ(page.m_pName->text(), "timelapse_%y%o%d_%h%m.mp4");
         EXPECT_EQ(page.m_pKeepCount->text(), "30");
         EXPECT_EQ(page.m_pCodec->currentData().toString(), "h264");
         EXPECT_FALSE(page.m_pPeriod->isEnabled());
         EXPECT_FALSE(page.m_pName->isEnabled());
         // The fields are greyed while films are off, so they are first checked as greyed, then
         // turned on, and only then typed into.
         Click(page.m_pEnable);
         EXPECT_TRUE(page.m_pPeriod->isEnabled());
         EXPECT_TRUE(page.m_pQuality->Edit()->isEnabled());
         // The entry is looked up by its data, which holds the word stored in the profile; the
         // text of an entry is for reading and can differ from it, as "H.264 (libx264)" does from
         // "h264".
         page.m_pPeriod->setCurrentIndex(page.m_pPeriod->findData("schedule"));
         Type(page.m_pFrameRate->Edit(), "30");
         Type(page.m_pEveryNth, "5");
         page.m_pCodec->setCurrentIndex(page.m_pCodec->findData("av1"));
         Type(page.m_pQuality->Edit(), "51");
         Type(page.m_pName, "day_%y%o%d.mp4");
         Type(page.m_pKeepDays, "7");
         Type(page.m_pKeepCount, "0");
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_bTimelapseEnabled, 1);
         EXPECT_EQ(s.m_strTimelapsePeriod, "schedule");
         EXPECT_EQ(s.m_nTimelapseFrameRate, 30);
         EXPECT_EQ(s.m_nTimelapseEveryNth, 5);
         EXPECT_EQ(s.m_strTimelapseCodec, "av1");
         EXPECT_EQ(s.m_nTimelapseQuality, 51);
         EXPECT_EQ(s.m_strTimelapseName, "day_%y%o%d.mp4");
         EXPECT_EQ(s.m_nTimelapseKeepDays, 7);
         EXPECT_EQ(s.m_nTimelapseKeepCount, 0);
     }},
};

// The same three steps for the Internet sheet, with one flag more. The flag is the last member and
// has a default, so only the row that turns HTTPS on has to name it.
struct InternetCase {
    const char* description;
    int nPage;
    std::function<void(CSettings&)> prepare;
    std::function<void(CInternetSheet&)> edit;
    std::function<void(const CSettings&)> check;
    bool bNeedsTls = false; // HTTPS turned on: a build without TLS refuses it
};

const std::vector<InternetCase> kInternetCases = {
    {"HTTP: server, port, document, name", 0, [](CSettings&) {},
     [](CInternetSheet& sh) {
         Click(sh.m_pWeb->m_pEnable);
         Type(sh.m_pWeb->m_pPort, "8080");
         Type(sh.m_pWeb->m_pIndexPage, "cam.html");
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_bServerEnabled, 1);
         EXPECT_EQ(s.m_nServerPort, 8080);
         EXPECT_EQ(s.m_strServerIndexPage, "cam.html");
     }},
    {"HTTP: listen address and the live view", 0, [](CSettings&) {},
     [](CInternetSheet& sh) {
         EXPECT_EQ(sh.m_pWeb->m_pLiveRate->text(), "10");
         // Blanks around the address are part of the test: check expects "[::]" without them.
         Type(sh.m_pWeb->m_pListenAddress, " [::] ");
         Click(sh.m_pWeb->m_pLiveView);
         Type(sh.m_pWeb->m_pLiveRate, "15");
         Type(sh.m_pWeb->m_pLiveMaxClients, "100");
         Click(sh.m_pWeb->m_pLiveCaption);
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_strServerListenAddress, "[::]");
         EXPECT_EQ(s.m_bLiveView, 1);
         EXPECT_EQ(s.m_nLiveRate, 15);
         EXPECT_EQ(s.m_nLiveMaxClients, 100);
         EXPECT_EQ(s.m_bLiveCaption, 1);
     }},
    {"FTP: host and a masked password", 1, [](CSettings&) {},
     [](CInternetSheet& sh) {
         EXPECT_EQ(sh.m_pFtp->m_pEdits[CFTPPage::kPassword]->echoMode(), QLineEdit::Password);
         Click(sh.m_pFtp->m_pChecks[CFTPPage::kFtp]);
         Type(sh.m_pFtp->m_pEdits[CFTPPage::kHost], "127.0.0.1");
         Type(sh.m_pFtp->m_pEdits[CFTPPage::kPassword], "s3cret&=");
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_bFtpEnabled, 1);
         EXPECT_EQ(s.m_strFtpHost, "127.0.0.1");
         EXPECT_EQ(s.m_strFtpPassword, "s3cret&=");
     }},
    {"FTP: an S3-compatible store and its region", 1, [](CSettings&) {},
     [](CInternetSheet& sh) {
         EXPECT_EQ(sh.m_pFtp->m_pEdits[CFTPPage::kRegion]->text(), "us-east-1");
         Type(sh.m_pFtp->m_pEdits[CFTPPage::kHost], "s3+https://minio.lan:9000/cams");
         Type(sh.m_pFtp->m_pEdits[CFTPPage::kRegion], "eu-central-1");
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_strFtpHost, "s3+https://minio.lan:9000/cams");
         EXPECT_EQ(s.m_strS3Region, "eu-central-1");
     }},
    {"Connections: dial-up entry found without regard to case", 2,
     [](CSettings& s) {
         // Stored in capitals, listed in small letters. The page must select the listed entry, and
         // OK then stores the listed spelling, "home dsl".
         s.m_strRasEntryName = "HOME DSL";
         s.m_bRasHangUp = 0;
     },
     [](CInternetSheet& sh) {
         EXPECT_EQ(sh.m_pRas->m_pEntries->count(), 2);
         EXPECT_EQ(sh.m_pRas->m_pEntries->currentText(), "home dsl");
         Click(sh.m_pRas->m_pDialUp);
         Click(sh.m_pRas->m_pHangUp);
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_nRasUseNetwork, 1);
         EXPECT_EQ(s.m_strRasEntryName, "home dsl");
         EXPECT_EQ(s.m_bRasHangUp, 1);
     }},
    {"Time Sync: address and limit", 3, [](CSettings&) {},
     [](CInternetSheet& sh) {
         EXPECT_EQ(sh.m_pClock->m_pLimitHours->text(), "1");
         Type(sh.m_pClock->m_pUrl, "http://127.0.0.1/time");
         Type(sh.m_pClock->m_pLimitHours->Edit(), "24");
         Click(sh.m_pClock->m_pSync);
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_strClockUrl, "http://127.0.0.1/time");
         EXPECT_EQ(s.m_nClockLimitHours, 24);
         EXPECT_EQ(s.m_bClockSync, 1);
     }},
    {"HTTP: extra WebP copies and the metrics", 0,
     [](CSettings& s) { s.m_strExtraFormats = "AVIF"; },
     [](CInternetSheet& sh) {
         EXPECT_FALSE(sh.m_pWeb->m_pWebp->isChecked());
         EXPECT_TRUE(sh.m_pWeb->m_pAvif->isChecked());
         EXPECT_FALSE(sh.m_pWeb->m_pAvifNote->isVisible());
         // Adding WebP rewrites the whole text, in small letters and with webp first, so "AVIF"
         // becomes "webp avif". A text whose boxes are left as they were is kept as written; the
         // test of the extra formats covers that.
         Click(sh.m_pWeb->m_pWebp);
         Click(sh.m_pWeb->m_pMetrics);
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_strExtraFormats, "webp avif");
         EXPECT_EQ(s.m_bMetrics, 1);
     }},
    {"Web access: HTTPS with its pair, the redirect, the proxies, the control page", 5,
     [](CSettings& s) {
         // A pair named for later, while HTTPS is still off.
         ASSERT_TRUE(MakeCertificate(s.GetProgramDir(), "cam"));
         s.m_strServerCertFile = s.GetProgramDir() + "cam.pem";
         s.m_strServerKeyFile = s.GetProgramDir() + "cam.key";
     },
     [](CInternetSheet& sh) {
         CWebAccessPage& page = *sh.m_pAccess;
         EXPECT_EQ(page.m_pHttpsPort->text(), "0");
         EXPECT_TRUE(page.m_pCertFile->text().endsWith("/cam.pem"));
         EXPECT_TRUE(page.m_pKeyFile->text().endsWith("/cam.key"));
         EXPECT_FALSE(page.m_pRedirectHttp->isChecked());
         EXPECT_EQ(page.m_pLivePerAddress->text(), "4");
         EXPECT_EQ(page.m_pTrustedProxies->text(), "127.0.0.1 ::1");
         // A port other than 0 turns HTTPS on, and the pair of files is then tried before saving,
         // so prepare has to provide a real one.
         Type(page.m_pHttpsPort, "8443");
         Click(page.m_pRedirectHttp);
         Type(page.m_pLivePerAddress, "2");
         Type(page.m_pTrustedProxies, "127.0.0.1 ::1 10.0.0.5");
         Click(page.m_pLogForwarded);
         EXPECT_FALSE(page.m_pControlPage->isChecked());
         Click(page.m_pControlPage);
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_nServerHttpsPort, 8443);
         EXPECT_EQ(s.m_strServerCertFile, s.GetProgramDir() + "cam.pem");
         EXPECT_EQ(s.m_strServerKeyFile, s.GetProgramDir() + "cam.key");
         EXPECT_EQ(s.m_bServerRedirectHttp, 1);
         EXPECT_EQ(s.m_nLivePerAddress, 2);
         EXPECT_EQ(s.m_strTrustedProxies, "127.0.0.1 ::1 10.0.0.5");
         EXPECT_EQ(s.m_bLogForwardedAddress, 1);
         EXPECT_EQ(s.m_bControlPage, 1);
     },
     true},
    {"MQTT: broker, login with a masked password, topic", 4, [](CSettings&) {},
     [](CInternetSheet& sh) {
         CMqttPage& page = *sh.m_pMqtt;
         EXPECT_EQ(page.m_pPassword->echoMode(), QLineEdit::Password);
         EXPECT_EQ(page.m_pTopic->placeholderText(), "pictova/default");
         Type(page.m_pHost, "mqtts://127.0.0.1:8884");
         Type(page.m_pUser, "cam");
         Type(page.m_pPassword, "br0ker&=");
         Type(page.m_pTopic, "garden/cam");
     },
     [](const CSettings& s) {
         EXPECT_EQ(s.m_strMqttHost, "mqtts://127.0.0.1:8884");
         EXPECT_EQ(s.m_strMqttUser, "cam");
         EXPECT_EQ(s.m_strMqttPassword, "br0ker&=");
         EXPECT_EQ(s.m_strMqttTopic, "garden/cam");
         std::ifstream file(s.GetProfilePath());
         // Reads the profile as text, after OK has written it. The password is searched for by its
         // first letters only, so a profile that merely escaped the signs at its end would still
         // fail the test.
         const std::string text{std::istreambuf_iterator<char>(file), {}};
         EXPECT_NE(text.find("[MQTT]"), std::string::npos);
         EXPECT_EQ(text.find("br0ker"), std::string::npos) << "sealed like the FTP password";
     }},
};

class SheetsTest : public CUiTest {};

} // namespace

TEST_F(SheetsTest, GeneralPagesShowTheSettingsAndOkWritesThemBack) {
    for (const GeneralCase& c : kGeneralCases) {
        SCOPED_TRACE(c.description);
        // Within one test each call reads the same profile again, so a row starts from what the
        // rows before it saved. A row must prepare a value it depends on, or use one that no
        // earlier row changes.
        auto settings = MakeSettings();
        // Must come before the sheet is built, which takes its values from these settings.
        c.prepare(*settings);
        CGeneralSheet sheet(*settings, TestServices(), c.nPage);
        // The sheet has to be shown for the visibility checks to mean anything: in Qt a widget in
        // a window that is not shown is not visible.
        sheet.show();
        ASSERT_EQ(sheet.ActiveIndex(), c.nPage);
        c.edit(sheet);
        Click(sheet.OkButton());
        // The texts of the message boxes are added because a refused value is the likely reason
        // for a sheet that stays open, and the box names it.
        ASSERT_EQ(sheet.result(), QDialog::Accepted) << ::testing::PrintToString(BoxTexts());
        EXPECT_EQ(sheet.Saved(), 1);
        c.check(*settings);
        c.check(*MakeSettings()); // and in the profile
    }
}

TEST_F(SheetsTest, InternetPagesShowTheSettingsAndOkWritesThemBack) {
    for (const InternetCase& c : kInternetCases) {
        SCOPED_TRACE(c.description);
        // Skips only this row; the rows after it need no TLS and still run.
        if (c.bNeedsTls && !CNetlume::TlsAvailable())
            continue;
        auto settings = MakeSettings();
        c.prepare(*settings);
        CInternetSheet sheet(*settings, TestServices(), c.nPage);
        sheet.show();
        ASSERT_EQ(sheet.ActiveIndex(), c.nPage);
        c.edit(sheet);
        Click(sheet.OkButton());
        ASSERT_EQ(sheet.result(), QDialog::Accepted) << ::testing::PrintToString(BoxTexts());
        c.check(*settings);
        c.check(*MakeSettings());
    }
}

TEST_F(SheetsTest, IntervalTextIsReadByItsDecimalPrefix) {
    const struct {
        const char* text;
        int nStored;
    } kCases[] = {{"15x", 15}, {"x", 0}, {"", 0}, {" 42", 42}, {"5000", 5000}};
    // Leading blanks are skipped and reading stops at the first character that is no digit, so "
    // 42" gives 42, while "x" and an empty field give 0. 5000 is stored in full.
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.text);
        auto settings = MakeSettings();
        CGeneralSheet sheet(*settings, TestServices(), 0);
        sheet.show();
        Type(sheet.m_pFrequency->m_pDuration->Edit(), c.text);
        Click(sheet.OkButton());
        EXPECT_EQ(settings->m_nDuration, c.nStored);
    }
}

TEST_F(SheetsTest, VisitingEveryPageAndOkKeepsEverySetting) {
    auto settings = MakeSettings();
    // Values away from zero that pass through different kinds of control: a text field, a slider
    // with its shift of 50 (-7 stands at 43 and must come back as -7) and a list.
    settings->m_nDuration = 45;
    settings->m_nRedValue = -7;
    settings->m_arrPeriods = {"00:00  -  23:59"};
    const auto before = settings->Dump();
    {
        CGeneralSheet sheet(*settings, TestServices(), 0);
        sheet.show();
        // Opening each page in turn makes it show its values and take them back when it is left. A
        // conversion that loses something on the way would show in the dump at the end, even
        // though nothing was typed.
        for (int i = 0; i < sheet.PageCount(); ++i)
            ASSERT_TRUE(sheet.SetActivePage(i));
        Click(sheet.OkButton());
    }
    {
        CInternetSheet sheet(*settings, TestServices(), 0);
        sheet.show();
        for (int i = 0; i < sheet.PageCount(); ++i)
            ASSERT_TRUE(sheet.SetActivePage(i));
        Click(sheet.OkButton());
    }
    // One dump for both sheets: they ran one after the other on the same settings, so a page of
    // either that changed a value would be caught here. No message box may have come up on the
    // way.
    EXPECT_EQ(settings->Dump(), before);
    EXPECT_TRUE(m_boxes.empty());
}

TEST_F(SheetsTest, CameraPageShowsTheDeviceSettingAndOkKeepsIt) {
    // One row for each way a device can be shown. The file and address columns also tell which of
    // the two fields may be used: a text that is not empty means that field is on and the other
    // off. A V4L2 node that is not listed is marked as not connected, whereas an unlisted
    // libcamera device goes into the address field.
    const struct {
        const char* device;
        const char* shown;
        const char* file;
        const char* address;
    } kCases[] = {
        {"auto", "The first camera found", "", ""},
        {"v4l2:/dev/v4l/by-id/usb-Acme_Cam_01-video-index0",
         "Acme Cam — /dev/v4l/by-id/usb-Acme_Cam_01-video-index0", "", ""},
        // Any name of a listed camera selects it, and stays as written.
        {"v4l2:/dev/video2", "Acme Cam — /dev/v4l/by-id/usb-Acme_Cam_01-video-index0", "", ""},
        {"v4l2:/dev/video7", "/dev/video7 (not connected)", "", ""},
        {"test", "The test card", "", ""},
        {"file:/srv/cam/still.png", "A picture file", "/srv/cam/still.png", ""},
        {"rtsp://127.0.0.1:8554/cam", "A network camera or another address", "",
         "rtsp://127.0.0.1:8554/cam"},
        {"libcamera:/base/soc/i2c0mux/i2c@1/imx708@1a",
         "imx708 — libcamera:/base/soc/i2c0mux/i2c@1/imx708@1a", "", ""},
        {"libcamera:/base/soc/i2c0mux/imx219@10", "A network camera or another address", "",
         "libcamera:/base/soc/i2c0mux/imx219@10"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.device);
        auto settings = MakeSettings();
        settings->m_strDevice = c.device;
        CGeneralSheet sheet(*settings, TestServices(), 0);
        sheet.show();
        ASSERT_TRUE(sheet.SetActivePage(sheet.CameraPageIndex()));
        CCameraPage& page = *sheet.m_pCamera;
        // Both sides are UTF-8, which toStdString gives, so the long dash between name and device
        // compares as it stands.
        EXPECT_EQ(page.m_pSource->currentText().toStdString(), c.shown);
        EXPECT_EQ(page.m_pFile->text().toStdString(), c.file);
        EXPECT_EQ(page.m_pAddress->text().toStdString(), c.address);
        EXPECT_EQ(page.m_pFile->isEnabled(), *c.file != 0);
        EXPECT_EQ(page.m_pAddress->isEnabled(), *c.address != 0);
        Click(sheet.OkButton());
        // The text of the setting must come back exactly, also where the page showed the camera by
        // another of its names: "v4l2:/dev/video2" is not replaced by the by-id path.
        EXPECT_EQ(settings->m_strDevice, c.device);
    }
}

TEST_F(SheetsTest, CameraPageChoiceFillsTheSizePageAndIsSaved) {
    auto settings = MakeSettings();
    // This size is what the page must pass on when it opens a source for its sizes, hence the
    // "640x480" in the expected trial.
    settings->SetImageSize(640, 480);
    SSheetServices services = TestServices();
    std::vector<std::string> trials;
    services.trySource = [&](const SSourceRequest& request,
                             const std::function<void(const SSourceTrial&)>& done) {
        // Records each trial as one line, with " grab" at the end when a picture was asked for, so
        // a single comparison covers the number of trials, the size and the kind. The answer is
        // given before returning, so the Size page can be checked right after a choice.
        trials.push_back(request.strDevice + " " + std::to_string(request.nWidth) + "x" +
                         std::to_string(request.nHeight) + (request.bGrab ? " grab" : ""));
        SSourceTrial trial;
        trial.sizes = {{160, 120}, {640, 480}};
        trial.bCustomSize = true;
        done(trial);
    };
    CGeneralSheet sheet(*settings, services, 0);
    sheet.show();
    ASSERT_TRUE(sheet.SetActivePage(sheet.CameraPageIndex()));
    CCameraPage& page = *sheet.m_pCamera;
    CImageSizePage& size = *sheet.m_pSize;
    const auto listed = [&size] {
        std::vector<std::string> texts;
        for (int i = 0; i < size.m_pSizes->count(); ++i)
            texts.push_back(size.m_pSizes->item(i)->text().toStdString());
        return texts;
    };

    // A listed camera already carries its sizes, so choosing it must not open it. That is checked
    // below, where the list of trials holds the test card alone. The sizes of its readable formats
    // are merged and sorted, and a custom size is not offered.
    page.m_pSource->setCurrentIndex(page.m_pSource->findText("Acme Cam", Qt::MatchStartsWith));
    EXPECT_EQ(listed(), (std::vector<std::string>{"320 x 240", "640 x 480", "1280 x 720"}));
    EXPECT_FALSE(size.m_pCustomRadio->isEnabled());
    // A local source is opened for its sizes; nothing is grabbed.
    page.m_pSource->setCurrentIndex(page.m_pSource->findText("The test card"));
    EXPECT_EQ(trials, std::vector<std::string>{"test 640x480"});
    EXPECT_EQ(listed(), (std::vector<std::string>{"160 x 120", "640 x 480"}));
    ASSERT_TRUE(sheet.SetActivePage(1));
    // The new list has two sizes, and 640 x 480 is row 1 of it, so the size held in the settings
    // is still the selected one after the list was replaced.
    EXPECT_EQ(size.m_pSizes->currentRow(), 1); // the size chosen before
    EXPECT_TRUE(size.m_pCustomRadio->isEnabled());
    Click(sheet.OkButton());
    EXPECT_EQ(settings->m_strDevice, "test");
    EXPECT_EQ(MakeSettings()->m_strDevice, "test");
}

TEST_F(SheetsTest, CameraPageTestPictureShowsOneFrameOrWhyNot) {
    SSheetServices services = TestServices();
    int nReleased = 0;
    // Counts how often the page asks the program to give up its camera, so that the test can tell
    // sources that need it free from those that do not.
    services.releaseCamera = [&nReleased] { ++nReleased; };
    std::function<void(const SSourceTrial&)> pending;
    SSourceRequest asked;
    // Keeps the answer back, so the test can look at the page between the click and the result.
    // done is taken by value and moved into pending, because it is called long after this function
    // has returned.
    services.trySource = [&](const SSourceRequest& request,
                             std::function<void(const SSourceTrial&)> done) {
        asked = request;
        pending = std::move(done);
    };
    auto settings = MakeSettings();
    CGeneralSheet sheet(*settings, services, 0);
    sheet.show();
    ASSERT_TRUE(sheet.SetActivePage(sheet.CameraPageIndex()));
    CCameraPage& page = *sheet.m_pCamera;

    page.m_pSource->setCurrentIndex(page.m_pSource->findText("Acme Cam", Qt::MatchStartsWith));
    Click(page.m_pTest);
    EXPECT_EQ(nReleased, 1); // the program's camera lets go of it
    EXPECT_TRUE(page.ReleasedCamera());
    // The button stays off while a trial runs, which prevents a second one from being started over
    // it; the answer turns it on again, checked below.
    EXPECT_FALSE(page.m_pTest->isEnabled()); // until the answer comes
    EXPECT_EQ(page.m_pNote->text(), "Taking a test picture...");
    SSourceTrial trial;
    trial.picture = QImage(640, 480, QImage::Format_RGB888);
    trial.picture.fill(Qt::green);
    trial.strInterface = "V4L2 camera Acme Cam";
    ASSERT_TRUE(pending);
    pending(trial);
    EXPECT_TRUE(page.m_pTest->isEnabled());
    EXPECT_FALSE(page.m_pPicture->pixmap().isNull());
    // The picture is 640 wide and must be fitted to its label, not widen it. The note still gives
    // the size of the picture itself.
    EXPECT_LE(page.m_pPicture->pixmap().width(), page.m_pPicture->width());
    EXPECT_EQ(page.m_pNote->text(), "V4L2 camera Acme Cam: 640 x 480");

    Click(page.m_pTest);
    SSourceTrial failed;
    failed.strError = "Camera: /dev/v4l/by-id/usb-Acme_Cam_01-video-index0 is busy";
    // An answer without a picture has to remove the one from the trial before, or the page would
    // show an old picture next to a message of failure.
    pending(failed);
    EXPECT_TRUE(page.m_pPicture->pixmap().isNull());
    EXPECT_EQ(page.m_pNote->text(),
              "No picture: Camera: /dev/v4l/by-id/usb-Acme_Cam_01-video-index0 is busy");

    // The test card needs no camera: the program's stays open.
    page.m_pSource->setCurrentIndex(page.m_pSource->findText("The test card"));
    Click(page.m_pTest);
    // Still 2, one for each click with the Acme camera chosen; the click with the test card adds
    // none.
    EXPECT_EQ(nReleased, 2);
    // Choosing the test card already sends a request of its own, for sizes and without a picture.
    // bGrab being set shows that the last request came from the button.
    EXPECT_TRUE(asked.bGrab);
    EXPECT_EQ(asked.strDevice, "test");
}

TEST_F(SheetsTest, CameraPageAddressTakesItsLoginApart) {
    SSheetServices services = TestServices();
    SSourceRequest asked;
    // Keeps the request and never answers, since this test is about what is sent. Saving with OK
    // has to work although the trial is still open.
    services.trySource = [&asked](const SSourceRequest& request,
                                  const std::function<void(const SSourceTrial&)>&) {
        asked = request;
    };
    auto settings = MakeSettings();
    CGeneralSheet sheet(*settings, services, 0);
    sheet.show();
    ASSERT_TRUE(sheet.SetActivePage(sheet.CameraPageIndex()));
    CCameraPage& page = *sheet.m_pCamera;
    EXPECT_FALSE(page.m_pUser->isEnabled()); // only an address has a login
    page.m_pSource->setCurrentIndex(
        page.m_pSource->findText("A network camera or another address"));
    EXPECT_TRUE(page.m_pPassword->isEnabled());
    EXPECT_EQ(page.m_pPassword->echoMode(), QLineEdit::Password);
    Type(page.m_pAddress, "mjpeg+http://127.0.0.1:8081/video.mjpg");
    Type(page.m_pUser, "viewer");
    Type(page.m_pPassword, "s3cret&=");
    Click(page.m_pTest);
    // The address must go out as typed, with user and password beside it and not built into it,
    // and the same three values are saved separately.
    EXPECT_EQ(asked.strDevice, "mjpeg+http://127.0.0.1:8081/video.mjpg");
    EXPECT_EQ(asked.network.strUser, "viewer");
    EXPECT_EQ(asked.network.strPassword, "s3cret&=");
    Click(sheet.OkButton());
    ASSERT_EQ(sheet.result(), QDialog::Accepted);
    auto saved = MakeSettings();
    EXPECT_EQ(saved->m_strDevice, "mjpeg+http://127.0.0.1:8081/video.mjpg");
    EXPECT_EQ(saved->m_strCameraUser, "viewer");
    EXPECT_EQ(saved->m_strCameraPassword, "s3cret&=");
    std::ifstream profile(saved->GetProfilePath());
    const std::string text((std::istreambuf_iterator<char>(profile)), {});
    EXPECT_EQ(text.find("s3cret"), std::string::npos); // stored protected
}

// The program's trial through a device layer of its own, on sources that
// need no hardware.
TEST_F(SheetsTest, TrialOfASourceGivesItsPictureAndSizesOrTheReason) {
    CDirectLoop loop;
    CNullCamera camera;
    CFakeClock clock(1781000000, 5000);
    // The services the program itself uses, in place of TestServices, on a direct loop: a trial
    // started on a thread has run, and its answer is in the list, when trySource returns. The
    // dial-up factory gives a null provider, as no test step here needs one.
    const SSheetServices services = DefaultSheetServices(
        camera, loop, clock, [] { return std::shared_ptr<IDialUpProvider>(); });
    std::vector<SSourceTrial> trials;
    const auto keep = [&trials](const SSourceTrial& trial) { trials.push_back(trial); };
    // The fields are device, width, height, network login and whether to take a picture. The three
    // requests are a picture that works, a file that is not there, and sizes without a picture;
    // their answers arrive in the same order.
    services.trySource({"test", 320, 240, {}, true}, keep);
    services.trySource({"file:" + Dir() + "missing.png", 320, 240, {}, true}, keep);
    services.trySource({"test", 320, 240, {}, false}, keep);
    ASSERT_EQ(trials.size(), 3u);
    EXPECT_EQ(trials[0].picture.size(), QSize(320, 240));
    EXPECT_EQ(trials[0].strError, "");
    EXPECT_TRUE(trials[0].bCustomSize);
    EXPECT_FALSE(trials[0].sizes.empty());
    EXPECT_TRUE(trials[1].picture.isNull());
    // Only the file's name is looked for, because the words around it may come from elsewhere and
    // are not fixed by this test.
    EXPECT_NE(trials[1].strError.find("missing.png"), std::string::npos) << trials[1].strError;
    EXPECT_TRUE(trials[2].picture.isNull()); // sizes only
    // Asking without a picture must give the same sizes as asking with one, since the Camera page
    // fills the Size page from such a request.
    EXPECT_EQ(trials[2].sizes, trials[0].sizes);
    // With the direct loop no trial can still be running here, so the count must be back at zero,
    // after the failed trial as well as after the good ones.
    EXPECT_EQ(services.pendingTrials(), 0);
}

// What the Timelapse and HTTP pages are told this build can write.
TEST_F(SheetsTest, FilmCodecsAndAvifAreAskedOfWhatThisBuildLoads) {
    CNullCamera camera;
    CFakeClock clock(1781000000, 5000);
    CDirectLoop loop;
    const SSheetServices services = DefaultSheetServices(
        camera, loop, clock, [] { return std::shared_ptr<IDialUpProvider>(); });
    EXPECT_EQ(services.avifProblem(), "");
    {
        // The test's own directory holds no film module, so loading must fail, and the reason has
        // to name the module. The block ends this scope before the one below points to another
        // directory.
        CModuleDirScope modules(Dir());
        const SFilmCodecs codecs = services.filmCodecs();
        EXPECT_FALSE(codecs.bModule);
        EXPECT_NE(codecs.strWhy.find("pictova-film"), std::string::npos) << codecs.strWhy;
    }
#ifdef PICTOVA_FILM_MODULE
    CModuleDirScope modules(PICTOVA_BINARY_DIR "/lib/pictova/modules");
    const SFilmCodecs codecs = services.filmCodecs();
    ASSERT_TRUE(codecs.bModule) << codecs.strWhy;
    // Debian's libavcodec writes H.264 through libx264.
    EXPECT_NE(std::find(codecs.usable.begin(), codecs.usable.end(), "h264"), codecs.usable.end());
    // A build may write fewer codecs than the program knows by name, but not one outside those
    // names.
    for (const std::string& codec : codecs.usable)
        EXPECT_NE(std::find(FilmCodecNames().begin(), FilmCodecNames().end(), codec),
                  FilmCodecNames().end());
#endif
}

TEST_F(SheetsTest, CameraPageRefusesAFileOrAddressLeftEmpty) {
    for (const char* choice : {"A picture file", "A network camera or another address"}) {
        SCOPED_TRACE(choice);
        m_boxes.clear();
        auto settings = MakeSettings();
        // Set anew in each round, because the round before saved its device to the profile that
        // MakeSettings reads.
        settings->m_strDevice = "auto";
        CGeneralSheet sheet(*settings, TestServices(), 0);
        sheet.show();
        ASSERT_TRUE(sheet.SetActivePage(sheet.CameraPageIndex()));
        CCameraPage& page = *sheet.m_pCamera;
        page.m_pSource->setCurrentIndex(page.m_pSource->findText(choice));
        Click(sheet.OkButton());
        EXPECT_NE(sheet.result(), QDialog::Accepted);
        ASSERT_EQ(m_boxes.size(), 1u);
        EXPECT_EQ(m_boxes[0].eIcon, EBoxIcon::Stop);
        EXPECT_EQ(settings->m_strDevice, "auto");
        // The chosen source turns on one of the two fields, and that one gets the text. For a
        // picture file OK puts "file:" in front of the path; an address is stored as typed. The
        // same sheet is used again, which shows that a refusal leaves it open for correction.
        Type(page.m_pFile->isEnabled() ? page.m_pFile : page.m_pAddress, "/srv/cam/still.png");
        Click(sheet.OkButton());
        EXPECT_EQ(sheet.result(), QDialog::Accepted);
        EXPECT_EQ(settings->m_strDevice,
                  page.m_pFile->isEnabled() ? "file:/srv/cam/still.png" : "/srv/cam/still.png");
    }
}

TEST_F(SheetsTest, DeviceWithOwnDialogsChoosesThePages) {
    // With a device that has its own dialogs there is no Size page, and the pages after it move up
    // by one: index 2 is Schedule instead of Format, and Camera goes from 9 to 8. Callers
    // therefore have to ask the sheet for the Camera and Timelapse indexes and not use fixed
    // numbers.
    const struct {
        int bAlt;
        std::vector<QString> titles;
        QString atIndex2;
    } kCases[] = {
        {0,
         {"Frequency", "Size", "Format", "Schedule", "Naming", "Thumbnail", "Caption", "Image",
          "External Control", "Camera", "Timelapse"},
         "Format"},
        {1,
         {"Frequency", "Format", "Schedule", "Naming", "Thumbnail", "Caption", "Image",
          "External Control", "Camera", "Timelapse"},
         "Schedule"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.bAlt);
        auto settings = MakeSettings();
        settings->SetAltDevice(c.bAlt);
        CGeneralSheet sheet(*settings, TestServices(), 2);
        sheet.show();
        std::vector<QString> titles;
        for (int i = 0; i < sheet.PageCount(); ++i)
            titles.push_back(sheet.Page(i)->Title());
        EXPECT_EQ(titles, c.titles);
        EXPECT_EQ(sheet.windowTitle(), "Pictova Configuration");
        EXPECT_EQ(sheet.ActivePage()->Title(), c.atIndex2);
        // The pointer is set exactly when the device brings its own dialogs; other code can tell
        // the two forms of the sheet apart by it.
        EXPECT_EQ(c.bAlt != 0, sheet.m_pQuickCam != nullptr);
        EXPECT_EQ(sheet.Page(sheet.CameraPageIndex())->Title(), "Camera");
        EXPECT_EQ(sheet.Page(sheet.TimelapsePageIndex())->Title(), "Timelapse");
    }
}

TEST_F(SheetsTest, InternetSheetPagesInTabOrder) {
    auto settings = MakeSettings();
    // Opened at index 4, so the last line also checks that the start index counts in the order of
    // the titles listed here.
    CInternetSheet sheet(*settings, TestServices(), 4);
    sheet.show();
    std::vector<QString> titles;
    for (int i = 0; i < sheet.PageCount(); ++i)
        titles.push_back(sheet.Page(i)->Title());
    EXPECT_EQ(titles, (std::vector<QString>{"HTTP", "FTP", "Connections", "Time Sync", "MQTT",
                                            "Web access"}));
    EXPECT_EQ(sheet.ActivePage(), sheet.m_pMqtt);
}

TEST_F(SheetsTest, AltDeviceLeavesSizeAndAdjustmentsAlone) {
    auto settings = MakeSettings();
    settings->SetAltDevice(1);
    // 352 x 288 is not among the sizes TestServices lists and the contrast is not zero, so a page
    // that wrote back a list or slider it had not filled from the settings would change one of
    // them.
    settings->SetImageSize(352, 288);
    settings->m_nContrast = 12;
    CGeneralSheet sheet(*settings, TestServices(), 0);
    sheet.show();
    Click(sheet.OkButton());
    EXPECT_EQ(settings->m_nImageWidth, 352);
    EXPECT_EQ(settings->m_nContrast, 12);
}

TEST_F(SheetsTest, OutOfRangeValuesKeepThePageWithTheRangeMessage) {
    // A row types text that is refused and then a valid one. The default of 32 suits the thumbnail
    // sizes, the counter and the HTTP port; a field with another range or another kind of text
    // gives its own. bInternet chooses the sheet and must agree with the wrapper used for field.
    struct RangeCase {
        const char* description;
        bool bInternet;
        int nPage;
        std::function<QLineEdit*(CConfigSheet&)> field;
        const char* text;
        const char* message;
        const char* valid = "32";
    };
    // Lets a row name its field on the concrete sheet while the table holds one type of function
    // for both. The static_cast is unchecked, so a row with this wrapper must have bInternet
    // false; the wrapper below needs it true.
    auto general = [](auto member) {
        return [member](CConfigSheet& sh) { return member(static_cast<CGeneralSheet&>(sh)); };
    };
    auto internet = [](auto member) {
        return [member](CConfigSheet& sh) { return member(static_cast<CInternetSheet&>(sh)); };
    };
    // Most numbers lie just outside a range: 31 for 32 to 320, 36501 for a limit of 36500 (a
    // hundred times 365), 65536 for 65535. "12a" gets a message without a range, since it is no
    // number at all; the counter, unlike the interval, does not take the digits in front of a
    // letter.
    const RangeCase kCases[] = {
        {"thumbnail width 400", false, 5,
         general([](CGeneralSheet& s) { return s.m_pThumbnail->m_pWidth; }), "400",
         "Please enter an integer between 32 and 320."},
        {"thumbnail height 31", false, 5,
         general([](CGeneralSheet& s) { return s.m_pThumbnail->m_pHeight; }), "31",
         "Please enter an integer between 32 and 320."},
        {"counter 1000000", false, 4,
         general([](CGeneralSheet& s) { return s.m_pNaming->m_pCounter; }), "1000000",
         "Please enter an integer between 0 and 999999."},
        {"keep days beyond a hundred years", false, 4,
         general([](CGeneralSheet& s) { return s.m_pNaming->m_pKeepDays; }), "36501",
         "Please enter an integer between 0 and 36500.", "0"},
        {"S3 host without a bucket", true, 1,
         internet([](CInternetSheet& s) { return s.m_pFtp->m_pEdits[CFTPPage::kHost]; }), "s3://",
         "S3: the host \"s3://\" names no bucket; write s3://BUCKET.", "s3://cams"},
        {"counter not a number", false, 4,
         general([](CGeneralSheet& s) { return s.m_pNaming->m_pCounter; }), "12a",
         "Please enter an integer."},
        {"port 0", true, 0, internet([](CInternetSheet& s) { return s.m_pWeb->m_pPort; }), "0",
         "Please enter an integer between 1 and 9999."},
        {"live rate 31", true, 0, internet([](CInternetSheet& s) { return s.m_pWeb->m_pLiveRate; }),
         "31", "Please enter an integer between 1 and 30.", "15"},
        {"port 10000", true, 0, internet([](CInternetSheet& s) { return s.m_pWeb->m_pPort; }),
         "10000", "Please enter an integer between 1 and 9999."},
        {"limit 25 hours", true, 3,
         internet([](CInternetSheet& s) { return s.m_pClock->m_pLimitHours->Edit(); }), "25",
         "Please enter an integer between 1 and 24.", "24"},
        {"MQTT broker of another scheme", true, 4,
         internet([](CInternetSheet& s) { return s.m_pMqtt->m_pHost; }), "http://127.0.0.1",
         "MQTT: the host must begin with mqtt:// or mqtts://.", "mqtt://127.0.0.1"},
        {"MQTT topic with a wildcard", true, 4,
         internet([](CInternetSheet& s) { return s.m_pMqtt->m_pTopic; }), "cams/#",
         "MQTT: the topic prefix cannot hold # or +.", "cams"},
        {"HTTPS port 65536", true, 5,
         internet([](CInternetSheet& s) { return s.m_pAccess->m_pHttpsPort; }), "65536",
         "Please enter an integer between 0 and 65535.", "0"},
        {"live streams per address 1001", true, 5,
         internet([](CInternetSheet& s) { return s.m_pAccess->m_pLivePerAddress; }), "1001",
         "Please enter an integer between 0 and 1000.", "0"},
        {"a proxy given as a network", true, 5,
         internet([](CInternetSheet& s) { return s.m_pAccess->m_pTrustedProxies; }),
         "127.0.0.1 10.0.0.0/8", "Trusted proxies: \"10.0.0.0/8\" is not an IP address.",
         "127.0.0.1, 10.0.0.1"},
    };
    for (const RangeCase& c : kCases) {
        SCOPED_TRACE(c.description);
        m_boxes.clear();
        auto settings = MakeSettings();
        // Taken anew for each row, because the row before ended by saving its valid text.
        const auto before = settings->Dump();
        std::unique_ptr<CConfigSheet> sheet;
        if (c.bInternet)
            sheet = std::make_unique<CInternetSheet>(*settings, TestServices(), c.nPage);
        else
            sheet = std::make_unique<CGeneralSheet>(*settings, TestServices(), c.nPage);
        sheet->show();
        QLineEdit* pField = c.field(*sheet);
        Type(pField, c.text);

        // The page to try to leave for: it must differ from the open one, so page 0 goes to page 1
        // and the others to page 0.
        const int nOther = c.nPage == 0 ? 1 : 0;
        EXPECT_FALSE(sheet->SetActivePage(nOther));
        EXPECT_EQ(sheet->ActiveIndex(), c.nPage);
        Click(sheet->OkButton());
        EXPECT_NE(sheet->result(), QDialog::Accepted);
        EXPECT_TRUE(sheet->isVisible());
        // Two equal messages: one from the attempt to change the page, one from OK. Each must
        // refuse once, without a second box for the same field.
        ASSERT_EQ(BoxTexts(), (std::vector<std::string>{c.message, c.message}));
        EXPECT_EQ(m_boxes[0].eIcon, EBoxIcon::Stop);
        EXPECT_EQ(settings->Dump(), before);

        // The sheet must still be usable after two refusals: with a valid text the same OK now
        // closes it.
        Type(pField, c.valid);
        Click(sheet->OkButton());
        EXPECT_EQ(sheet->result(), QDialog::Accepted);
    }
}

TEST_F(SheetsTest, CancelChangesNothingButTheOfflinePicture) {
    auto settings = MakeSettings();
    const std::string strPicture = Dir() + "offline.jpg";
    {
        CGeneralSheet sheet(*settings, TestServices(), 3);
        sheet.show();
        // Takes the place of running the dialog, so no modal loop waits for a user. Returning true
        // stands for OK in the dialog, false for Cancel.
        sheet.m_pSchedule->m_runOfflineDialog = [&](COfflineImageDialog& dialog) {
            EXPECT_EQ(dialog.windowTitle(), "Offline Image Feature");
            EXPECT_FALSE(dialog.m_pEnabled->isChecked());
            dialog.m_pEnabled->setChecked(true);
            dialog.m_pFileName->setText(QString::fromStdString(strPicture));
            return true;
        };
        sheet.m_pSchedule->OnOfflineImage();
        sheet.m_pSchedule->AppendPeriod("09:00  -  10:00");
        // Leaving the Schedule page with a new period on it hands that page's values over to the
        // sheet. They must not reach the settings yet, since Cancel below has to drop them.
        ASSERT_TRUE(sheet.SetActivePage(5));
        Type(sheet.m_pThumbnail->m_pWidth, "200");
        Click(sheet.CancelButton());
        EXPECT_EQ(sheet.result(), QDialog::Rejected);
    }
    // The offline dialog writes to the settings on its own OK, so Cancel on the sheet does not
    // undo it, while the added period and the width of 200 are gone. Nothing has been saved, which
    // the last check shows with settings read from the profile.
    EXPECT_EQ(settings->m_bOfflineEnabled, 1);
    EXPECT_EQ(settings->m_strOfflineFileName, strPicture);
    EXPECT_TRUE(settings->m_arrPeriods.empty());
    EXPECT_EQ(settings->m_nThumbnailWidth, 80);
    // Not in the profile until the next save.
    EXPECT_EQ(MakeSettings()->m_bOfflineEnabled, 0);
}

TEST_F(SheetsTest, OfflineDialogCancelledWritesNothing) {
    auto settings = MakeSettings();
    CGeneralSheet sheet(*settings, TestServices(), 3);
    sheet.show();
    sheet.m_pSchedule->m_runOfflineDialog = [](COfflineImageDialog& dialog) {
        // The box is ticked although the dialog is then cancelled, so the check on the settings
        // fails if the dialog's values are copied before its result is looked at.
        dialog.m_pEnabled->setChecked(true);
        return false;
    };
    sheet.m_pSchedule->OnOfflineImage();
    EXPECT_EQ(settings->m_bOfflineEnabled, 0);
}

TEST_F(SheetsTest, ConnectionsPageWithoutDialUpOffersOnlyTheNetwork) {
    auto settings = MakeSettings();
    // Without dial-up its controls are greyed, and the list must be empty even though the service
    // would still name two entries.
    CInternetSheet sheet(*settings, TestServices(false), 2);
    sheet.show();
    EXPECT_FALSE(sheet.m_pRas->m_pDialUp->isEnabled());
    EXPECT_FALSE(sheet.m_pRas->m_pEntries->isEnabled());
    EXPECT_FALSE(sheet.m_pRas->m_pHangUp->isEnabled());
    EXPECT_EQ(sheet.m_pRas->m_pEntries->count(), 0);
}

TEST_F(SheetsTest, WrapCountSpinStepsWithinASoundRange) {
    auto settings = MakeSettings();
    CGeneralSheet sheet(*settings, TestServices(), 4);
    sheet.show();
    CSpinEdit& spin = *sheet.m_pNaming->m_pWrapCount;
    // The steps stop at both ends of 0 to 999999: one down from 0 stays 0, one up from 999999
    // stays there. In between, a step changes the number by exactly one, also above what 16 signed
    // bits can hold (34464 to 34465).
    const struct {
        const char* start;
        int nDelta;
        const char* result;
    } kSteps[] = {
        {"34464", 1, "34465"}, {"0", -1, "0"}, {"100", -1, "99"}, {"999999", 1, "999999"}};
    for (const auto& step : kSteps) {
        spin.setText(step.start);
        spin.Step(step.nDelta);
        EXPECT_EQ(spin.text(), step.result) << step.start;
    }
}

TEST_F(SheetsTest, TimeSyncButtonsUseTheTypedAddress) {
    auto settings = MakeSettings();
    CInternetSheet sheet(*settings, TestServices(), 3);
    sheet.show();
    CAtomicClockPage& page = *sheet.m_pClock;

    Type(page.m_pUrl, "http://127.0.0.1/empty");
    // Works on the text in the field, without OK. The page fetched is empty, so there is no time
    // to show and the box reports the failure.
    page.OnTest();
    ASSERT_EQ(m_boxes.size(), 1u);
    EXPECT_EQ(m_boxes[0].strText, "Unable to retrieve time information from specified URL");
    EXPECT_EQ(m_boxes[0].strTitle, "Failure");
    EXPECT_EQ(m_boxes[0].eIcon, EBoxIcon::Exclamation);

    Type(page.m_pUrl, "http://127.0.0.1/time");
    // The clock setter is shared by the whole test program, so its list may already hold times
    // from before. Only the growth by one and the last entry are checked.
    const size_t nSetBefore = g_setter.GetSetTimes().size();
    page.OnGetAndSet();
    ASSERT_EQ(m_boxes.size(), 2u);
    EXPECT_EQ(m_boxes[1].strText, "Your computer's clock was updated.");
    EXPECT_EQ(m_boxes[1].strTitle, "System Time Updated");
    const auto times = g_setter.GetSetTimes();
    ASSERT_EQ(times.size(), nSetBefore + 1);
    EXPECT_EQ(times.back().nYear, 2026);
    // The hour of the page as it stands, 13 in UTC; the time goes to the clock setter without a
    // shift to local time.
    EXPECT_EQ(times.back().nHour, 13);
    EXPECT_EQ(times.back().nSecond, 44);
    // Nothing of it reaches the settings without OK.
    EXPECT_NE(settings->m_strClockUrl, "http://127.0.0.1/time");
}

TEST_F(SheetsTest, TimelapsePageWritesItsKeysAndKeepsHandEdits) {
    auto settings = MakeSettings();
    {
        const auto before = settings->Dump();
        CGeneralSheet sheet(*settings, TestServices(), 0);
        sheet.show();
        ASSERT_TRUE(sheet.SetActivePage(sheet.TimelapsePageIndex()));
        CTimelapsePage& page = *sheet.m_pTimelapse;
        Click(page.m_pEnable);
        page.m_pCodec->setCurrentIndex(page.m_pCodec->findData("av1"));
        Click(sheet.OkButton());
        ASSERT_EQ(sheet.result(), QDialog::Accepted);
        // Changing two controls must change two settings and no more, although OK goes over all of
        // them. The same is asked of settings read back, so a value that is altered only on its
        // way into the profile is found as well.
        EXPECT_EQ(Changed(before, settings->Dump()),
                  (std::set<std::string>{"Timelapse/Enable", "Timelapse/Codec"}));
        EXPECT_EQ(Changed(before, MakeSettings()->Dump()),
                  (std::set<std::string>{"Timelapse/Enable", "Timelapse/Codec"}));
    }
    // Values the lists lack, and a number out of range while films are off,
    // come back as they were.
    settings->m_bTimelapseEnabled = 0;
    settings->m_strTimelapsePeriod = "fortnight";
    settings->m_strTimelapseCodec = "vp9";
    // Above the highest quality of 51. The check of the range applies while films are on; with
    // them off the page has to accept the value and give it back.
    settings->m_nTimelapseQuality = 60;
    const auto before = settings->Dump();
    CGeneralSheet sheet(*settings, TestServices(), 0);
    sheet.show();
    ASSERT_TRUE(sheet.SetActivePage(sheet.TimelapsePageIndex()));
    EXPECT_EQ(sheet.m_pTimelapse->m_pPeriod->currentText(), "fortnight");
    // A stored codec that the list lacks gets an entry of its own, marked for the reader, while
    // its data stays "vp9". Otherwise the box would fall to another entry and OK would store that.
    EXPECT_EQ(sheet.m_pTimelapse->m_pCodec->currentText(), "vp9 (not in this build)");
    Click(sheet.OkButton());
    ASSERT_EQ(sheet.result(), QDialog::Accepted) << ::testing::PrintToString(BoxTexts());
    EXPECT_EQ(settings->Dump(), before);
}

TEST_F(SheetsTest, WebAccessPageTriesTheCertificatePairBeforeSaving) {
    if (!CNetlume::TlsAvailable())
        GTEST_SKIP() << "built without TLS";
    // Ends in a slash, as the names below are joined to it without one.
    const std::string d = Dir();
    ASSERT_TRUE(MakeCertificate(d, "cam"));
    ASSERT_TRUE(MakeCertificate(d, "other"));
    ASSERT_TRUE(MakeCertificate(d, "rsa", "rsa:2048"));
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before a sheet tries to read it.
    std::ofstream(d + "notpem.pem") << "not a certificate\n";
    // The two pairs that work come first, and their OK saves port 8443 with their file names. The
    // rows after them start from that profile, so each row types all three fields again; in the
    // last one the empty text really clears the certificate's name.
    const struct {
        const char* description;
        std::string strCert;
        std::string strKey;
        std::string strMessage; // empty: taken
    } kCases[] = {
        {"ECDSA pair", d + "cam.pem", d + "cam.key", ""},
        {"RSA pair", d + "rsa.pem", d + "rsa.key", ""},
        {"key of another certificate", d + "cam.pem", d + "other.key",
         "HTTPS: the key file " + d + "other.key does not match the certificate file " + d +
             "cam.pem."},
        {"certificate file not PEM", d + "notpem.pem", d + "cam.key",
         "HTTPS: the certificate file " + d + "notpem.pem holds no PEM certificate."},
        {"key in the certificate's place", d + "cam.key", d + "cam.key",
         "HTTPS: the certificate file " + d + "cam.key holds no PEM certificate."},
        {"key file missing", d + "cam.pem", d + "gone.key",
         "HTTPS: the key file " + d + "gone.key cannot be read: No such file or directory."},
        {"no certificate named", "", d + "cam.key", "HTTPS: no certificate file is set."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.description);
        m_boxes.clear();
        auto settings = MakeSettings();
        const auto before = settings->Dump();
        CInternetSheet sheet(*settings, TestServices(), 5);
        sheet.show();
        Type(sheet.m_pAccess->m_pHttpsPort, "8443");
        Type(sheet.m_pAccess->m_pCertFile, QString::fromStdString(c.strCert));
        Type(sheet.m_pAccess->m_pKeyFile, QString::fromStdString(c.strKey));
        Click(sheet.OkButton());
        if (c.strMessage.empty()) {
            ASSERT_EQ(sheet.result(), QDialog::Accepted) << ::testing::PrintToString(BoxTexts());
            // Read from the profile, to show that a pair that passed the trial was saved and not
            // just accepted by the sheet.
            EXPECT_EQ(MakeSettings()->m_strServerKeyFile, c.strKey);
            continue;
        }
        EXPECT_NE(sheet.result(), QDialog::Accepted);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.strMessage});
        // A refused pair must leave all settings as they were, the port included, though that
        // field was valid by itself.
        EXPECT_EQ(settings->Dump(), before);
    }
    // With HTTPS on 8443 and HTTP on 80, neither page takes the other's port.
    const struct {
        const char* description;
        int nPage;
        std::function<QLineEdit*(CInternetSheet&)> field;
        const char* text;
        std::string strMessage;
    } kSamePort[] = {
        {"HTTP on the HTTPS port", 0, [](CInternetSheet& sh) { return sh.m_pWeb->m_pPort; }, "8443",
         "HTTP: port 8443 is the HTTPS port; choose another."},
        {"HTTPS on the HTTP port", 5, [](CInternetSheet& sh) { return sh.m_pAccess->m_pHttpsPort; },
         "80", "HTTPS: port 80 is the HTTP port; choose another."},
    };
    for (const auto& c : kSamePort) {
        SCOPED_TRACE(c.description);
        m_boxes.clear();
        auto settings = MakeSettings();
        // HTTPS is on 8443 because the first loop above saved it; 80 is still the default. If
        // either no longer held, the messages below would be about something else, so the test
        // stops here.
        ASSERT_EQ(settings->m_nServerHttpsPort, 8443);
        ASSERT_EQ(settings->m_nServerPort, 80);
        const auto before = settings->Dump();
        CInternetSheet sheet(*settings, TestServices(), c.nPage);
        sheet.show();
        Type(c.field(sheet), c.text);
        Click(sheet.OkButton());
        EXPECT_NE(sheet.result(), QDialog::Accepted);
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{c.strMessage});
        EXPECT_EQ(settings->Dump(), before);
    }
}

TEST_F(SheetsTest, WebAccessPageWritesItsKeysAndKeepsHandEdits) {
    if (!CNetlume::TlsAvailable())
        GTEST_SKIP() << "built without TLS";
    ASSERT_TRUE(MakeCertificate(Dir(), "cam"));
    // Values typed into the profile by hand, HTTPS not yet on.
    {
        auto settings = MakeSettings();
        settings->m_strServerCertFile = Dir() + "cam.pem";
        settings->m_strServerKeyFile = Dir() + "cam.key";
        // A comma without a blank, where the default text uses a blank. The page must give the
        // text back as written and not in a form of its own.
        settings->m_strTrustedProxies = "::1,127.0.0.1";
        settings->m_nLivePerAddress = 0;
        ASSERT_TRUE(settings->Save());
    }
    auto settings = MakeSettings();
    // The dump is taken from settings read after the save above, so values typed in by hand are
    // part of the starting point and do not count as changes.
    const auto before = settings->Dump();
    CInternetSheet sheet(*settings, TestServices(), 5);
    sheet.show();
    Type(sheet.m_pAccess->m_pHttpsPort, "443");
    Click(sheet.m_pAccess->m_pRedirectHttp);
    Click(sheet.OkButton());
    ASSERT_EQ(sheet.result(), QDialog::Accepted) << ::testing::PrintToString(BoxTexts());
    // Turning HTTPS on makes the page check the pair and the proxies, but reading them must not
    // rewrite them: the port and the redirect are the two settings that may differ.
    const std::set<std::string> kWritten{"WEB Server/HTTPS Port", "WEB Server/Redirect HTTP"};
    EXPECT_EQ(Changed(before, settings->Dump()), kWritten);
    EXPECT_EQ(Changed(before, MakeSettings()->Dump()), kWritten);
}

TEST_F(SheetsTest, AFilmPerScheduleStretchSaysWhenTheScheduleIsOff) {
    auto settings = MakeSettings();
    settings->m_bTimelapseEnabled = 1;
    settings->m_strTimelapsePeriod = "schedule";
    settings->m_bUseSchedule = 0;
    CGeneralSheet sheet(*settings, TestServices(), 0);
    sheet.show();
    CTimelapsePage& page = *sheet.m_pTimelapse;
    ASSERT_TRUE(sheet.SetActivePage(sheet.TimelapsePageIndex()));
    EXPECT_TRUE(page.m_pScheduleNote->isVisible());
    // Turned on on the Schedule page, it is seen on coming back.
    ASSERT_TRUE(sheet.SetActivePage(3));
    // The tick is only on the Schedule page and not in the saved settings yet. The Timelapse page
    // must still see it when it is opened again, so the note is brought up to date on each visit.
    Click(sheet.m_pSchedule->m_pUseSchedule);
    ASSERT_TRUE(sheet.SetActivePage(sheet.TimelapsePageIndex()));
    EXPECT_FALSE(page.m_pScheduleNote->isVisible());
    ASSERT_TRUE(sheet.SetActivePage(3));
    // The second click takes the tick off again, so the note has to come back: it follows the
    // current state and is not hidden for good once the schedule was on.
    Click(sheet.m_pSchedule->m_pUseSchedule);
    ASSERT_TRUE(sheet.SetActivePage(sheet.TimelapsePageIndex()));
    EXPECT_TRUE(page.m_pScheduleNote->isVisible());
    // Here the note goes without a change of page, since the period is on the same page as the
    // note.
    page.m_pPeriod->setCurrentIndex(page.m_pPeriod->findData("day"));
    EXPECT_FALSE(page.m_pScheduleNote->isVisible());
}

TEST_F(SheetsTest, TimelapseCodecsAreTheOnesThisBuildCanWrite) {
    const struct {
        const char* description;
        SFilmCodecs codecs;
        const char* profileCodec;
        std::vector<QString> items;
        const char* note; // a part of the note, or empty for none
    } kCases[] = {
        {"the module's codecs",
         {true, {"h264", "openh264"}, ""},
         "openh264",
         {"H.264 (libx264)", "H.264 (OpenH264)"},
         ""},
        {"the profile's codec missing from this build",
         {true, {"h264"}, ""},
         "av1",
         {"H.264 (libx264)", "av1 (not in this build)"},
         ""},
        {"no module: every codec, and why",
         {false, {}, "pictova-film.so: cannot open shared object file"},
         "h264",
         {"H.264 (libx264)", "H.264 (OpenH264)", "AV1"},
         "The film module cannot be loaded (pictova-film.so: cannot open shared object file), so "
         "the codecs this build has are not known; one it lacks is reported when the cycle "
         "starts."},
        {"a module without any codec",
         {true, {}, ""},
         "h264",
         {"h264 (not in this build)"},
         "none of the codecs"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.description);
        auto settings = MakeSettings();
        settings->m_bTimelapseEnabled = 1;
        settings->m_strTimelapseCodec = c.profileCodec;
        SSheetServices services = TestServices();
        // Holds a reference to the row, which outlives the sheet because the sheet is built and
        // destroyed within the same round.
        services.filmCodecs = [&c] { return c.codecs; };
        CGeneralSheet sheet(*settings, services, 0);
        sheet.show();
        ASSERT_TRUE(sheet.SetActivePage(sheet.TimelapsePageIndex()));
        const CTimelapsePage& page = *sheet.m_pTimelapse;
        EXPECT_EQ(ItemTexts(page.m_pCodec), c.items);
        // Whatever the list looks like, the stored codec must be the selected one, so that opening
        // the page and pressing OK does not change it.
        EXPECT_EQ(page.m_pCodec->currentData().toString(), c.profileCodec);
        EXPECT_EQ(page.m_pCodecNote->isVisible(), *c.note != '\0');
        // In rows with an empty note this holds for any text, since every string contains the
        // empty one; there the check of visibility just above is what counts.
        EXPECT_TRUE(page.m_pCodecNote->text().contains(c.note))
            << page.m_pCodecNote->text().toStdString();
    }
}

TEST_F(SheetsTest, TimelapseValuesOutOfRangeAreRefusedWhileFilmsAreOn) {
    const struct {
        const char* description;
        std::function<QLineEdit*(CTimelapsePage&)> field;
        const char* text;
        const char* message;
        std::function<void(const CSettings&)> unchanged;
    } kCases[] = {
        {"frame rate 0", [](CTimelapsePage& p) { return p.m_pFrameRate->Edit(); }, "0",
         "Please enter an integer between 1 and 120.",
         [](const CSettings& s) { EXPECT_EQ(s.m_nTimelapseFrameRate, 25); }},
        {"quality 52", [](CTimelapsePage& p) { return p.m_pQuality->Edit(); }, "52",
         "Please enter an integer between 0 and 51.",
         [](const CSettings& s) { EXPECT_EQ(s.m_nTimelapseQuality, 23); }},
        {"every 0th picture", [](CTimelapsePage& p) { return p.m_pEveryNth; }, "0",
         "Please enter an integer between 1 and 100000.",
         [](const CSettings& s) { EXPECT_EQ(s.m_nTimelapseEveryNth, 1); }},
        {"keep days not a number", [](CTimelapsePage& p) { return p.m_pKeepDays; }, "7d",
         "Please enter an integer.",
         [](const CSettings& s) { EXPECT_EQ(s.m_nTimelapseKeepDays, 0); }},
        {"no name", [](CTimelapsePage& p) { return p.m_pName; }, " ",
         "Please enter the films' name.",
         [](const CSettings& s) { EXPECT_EQ(s.m_strTimelapseName, "timelapse_%y%o%d_%h%m.mp4"); }},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.description);
        // Films on comes first and ends in a cancelled sheet; films off ends in OK with the old
        // values. Neither changes the tested setting, so the defaults named in the rows still hold
        // for the next row.
        for (const bool bOn : {true, false}) {
            SCOPED_TRACE(bOn ? "films on" : "films off");
            m_boxes.clear();
            auto settings = MakeSettings();
            settings->m_bTimelapseEnabled = bOn ? 1 : 0;
            CGeneralSheet sheet(*settings, TestServices(), 0);
            sheet.show();
            const int nPage = sheet.TimelapsePageIndex();
            ASSERT_TRUE(sheet.SetActivePage(nPage));
            Type(c.field(*sheet.m_pTimelapse), c.text);
            if (bOn) {
                EXPECT_FALSE(sheet.SetActivePage(0));
                EXPECT_EQ(sheet.ActiveIndex(), nPage);
                Click(sheet.OkButton());
                EXPECT_NE(sheet.result(), QDialog::Accepted);
                // One message for the change of page and one for OK, as in the range test of both
                // sheets.
                EXPECT_EQ(BoxTexts(), (std::vector<std::string>{c.message, c.message}));
                // Closes the sheet without saving. The field still holds the refused text, so OK
                // could not close it.
                sheet.reject();
            } else {
                // A greyed field cannot be corrected: the page is left and the
                // value stays as it was.
                EXPECT_TRUE(sheet.SetActivePage(0));
                Click(sheet.OkButton());
                EXPECT_EQ(sheet.result(), QDialog::Accepted);
                EXPECT_TRUE(m_boxes.empty());
            }
            // Looks at the settings after either way out, so the refused text must not have
            // slipped in when the page was left with films off.
            c.unchanged(*settings);
        }
    }
}

TEST_F(SheetsTest, ExtraFormatsBoxesKeepTheTextAndSayWhyAvifIsOff) {
    const char* kNoAvif = "AVIF needs libavif.so.15: cannot open shared object file";
    const struct {
        const char* description;
        const char* before;
        const char* avifProblem;
        // Pointers to members of the page, as the page does not exist yet when the table is built;
        // the loop applies them to the page of each sheet. The boxes are clicked in the order
        // given, and one may be named twice.
        std::vector<QCheckBox * CWebPage::*> clicks;
        bool bAvifEnabled;
        const char* after;
    } kCases[] = {
        {"boxes left alone keep the text", "webp, AVIF", "", {}, true, "webp, AVIF"},
        {"WebP added", "", "", {&CWebPage::m_pWebp}, true, "webp"},
        {"WebP taken off", "webp avif", "", {&CWebPage::m_pWebp}, true, "avif"},
        {"clicked twice: as before",
         "AVIF,webp",
         "",
         {&CWebPage::m_pAvif, &CWebPage::m_pAvif},
         true,
         "AVIF,webp"},
        {"no libavif: AVIF greyed", "", kNoAvif, {&CWebPage::m_pAvif}, false, ""},
        {"no libavif: a copy asked for can be taken off",
         "avif",
         kNoAvif,
         {&CWebPage::m_pAvif},
         true,
         ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.description);
        auto settings = MakeSettings();
        settings->m_strExtraFormats = c.before;
        SSheetServices services = TestServices();
        services.avifProblem = [&c] { return std::string(c.avifProblem); };
        CInternetSheet sheet(*settings, services, 0);
        sheet.show();
        CWebPage& page = *sheet.m_pWeb;
        // Checked before the clicks. Without libavif the box is greyed only if it is not ticked: a
        // stored "avif" leaves it usable, so that the user can take it off.
        EXPECT_EQ(page.m_pAvif->isEnabled(), c.bAvifEnabled);
        EXPECT_EQ(page.m_pAvifNote->isVisible(), *c.avifProblem != '\0');
        if (*c.avifProblem) {
            EXPECT_EQ(page.m_pAvifNote->text().toStdString(),
                      std::string("No AVIF copies: ") + c.avifProblem);
        }
        for (QCheckBox* CWebPage::*pBox : c.clicks)
            Click(page.*pBox);
        Click(sheet.OkButton());
        ASSERT_EQ(sheet.result(), QDialog::Accepted);
        EXPECT_EQ(settings->m_strExtraFormats, c.after);
    }
}
