// SPDX-License-Identifier: GPL-3.0-or-later
// Writes the screenshots kept in docs/screenshots: the main window with the
// logo, without a camera and with a captured picture, the status window,
// and every page of both configuration sheets (the Camera page with a
// listed camera and its test picture). Usage: pictova_ui_screenshots OUTPUT_DIR
#include "CameraPage.h"
#include "GeneralSheet.h"
#include "InternetSheet.h"
#include "MainFrame.h"
#include "MainWindow.h"
#include "NullCaptureDevice.h"
#include "NullFrameServices.h"
#include "PictovaDlgBar.h"
#include "PropertyPage.h"
#include "Settings.h"
#include "StatusWindow.h"
#include "TempDir.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

namespace {

// Paints the program's windows and configuration sheets over made-up data and saves each as a PNG
// in the given directory. The camera side is built on null device and service classes, and a loop
// that runs each call on the spot keeps the work in step with main. Save shows, lays out and grabs
// one widget, and main folds its results into the exit code. Windows and sheets share one settings
// object in a temporary home, so a value meant for a later picture has to be set after the earlier
// ones are saved.
class CStillDevice : public CNullCaptureDevice {
public:
    CStillDevice() {
        m_camera.m_bWorker = 0;
        m_camera.m_strInterface = "test card";
    }
};

// A machine without a camera: the device does not open.
class CNoCamera : public CStillDevice {
public:
    int IsInitialized() override { return 0; }
};

class CStillServices : public CNullFrameServices {
public:
    // The flag is read at the time of the call, so main sets it before it builds the frame that
    // asks for a device.
    std::unique_ptr<ICaptureDevice> CreateCaptureDevice(CSettings&, const SFrameHooks&) override {
        if (m_bNoCamera)
            return std::make_unique<CNoCamera>();
        return std::make_unique<CStillDevice>();
    }
    bool m_bNoCamera = false;
};

// The camera a listing could give.
SCameraInfo ListedCamera() {
    SCameraInfo camera;
    camera.kind = "v4l2";
    // The by-id path below with the kind in front. main stores this same text as the device
    // setting, so the setting and the listing name one source; the two paths have to change
    // together.
    camera.spec = "v4l2:/dev/v4l/by-id/usb-046d_HD_Webcam_C270_8A1B2C3D-video-index0";
    camera.name = "HD Webcam C270";
    camera.node = "/dev/video0";
    camera.byId = {"/dev/v4l/by-id/usb-046d_HD_Webcam_C270_8A1B2C3D-video-index0"};
    SCameraFormat format;
    format.fourcc = "MJPG";
    format.readable = true;
    format.sizes = {{160, 120, {30}}, {320, 240, {30}}, {640, 480, {30}}, {1280, 720, {30}}};
    camera.formats = {format};
    return camera;
}

class CDirectLoop : public IFrameLoop {
public:
    // The call is finished when Post returns, so main can grab a window straight after Snap or
    // Start. A thread body that did not return would hold up main for good.
    void Post(std::function<void()> call) override { call(); }
    void Send(std::function<void()> call) override { call(); }
    void StartThread(std::function<void()> body) override { body(); }
};

// A picture to stand for a capture: a sky, a hill and a sun.
QImage Scene() {
    QImage image(640, 480, QImage::Format_RGB32);
    QPainter painter(&image);
    QLinearGradient sky(0, 0, 0, 480);
    sky.setColorAt(0, QColor(0x6a, 0xa8, 0xe0));
    sky.setColorAt(1, QColor(0xd8, 0xea, 0xf8));
    painter.fillRect(image.rect(), sky);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor(0xff, 0xd0, 0x40));
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(QPointF(500, 110), 50, 50);
    painter.setBrush(QColor(0x4c, 0x9a, 0x3c));
    // The rectangle spans x from -200 to 840 and y from 300 to 800, so in a 640 by 480 picture
    // only the top of the ellipse shows, with its crest at x = 320.
    painter.drawEllipse(QRectF(-200, 300, 1040, 500));
    painter.setPen(Qt::white);
    painter.setFont(QFont("DejaVu Sans", 18));
    // Fixed text in the shape of the caption pattern main sets. It is part of the painted scene
    // and does not follow a change of that pattern.
    painter.drawText(QRectF(10, 440, 620, 30), Qt::AlignLeft, "18/12/26 16:30:00  #0042");
    return image;
}

// Makes the file name part of a page title: "External Control" becomes "external-control". Titles
// that differ only in case would end in the same file.
QString Slug(const QString& title) {
    QString slug = title.toLower();
    slug.replace(' ', '-');
    return slug;
}

bool Save(QWidget& widget, const QString& path) {
    widget.show();
    // Lets the pending show and layout events run, so that the grab finds the widget at its final
    // size.
    QApplication::processEvents();
    const bool bOk = widget.grab().save(path);
    std::printf("%s %s\n", bOk ? "wrote" : "FAILED", path.toLocal8Bit().constData());
    return bOk;
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_DIR\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(out);
    const CTempDir home("pictova-shots");
    const std::string strHome = home.Dir();
    bool bOk = true;
    {
        CSettings settings(strHome, strHome);
        settings.Load();
        settings.m_arrPeriods = {"08:00  -  12:00", "13:00  -  17:30"};
        settings.m_strCaptionText = "%D/%O/%Y %H:%M:%S  #%P";
        settings.m_strDirectory = "/home/cam/Images/";
        CStillServices services;
        services.m_strOutputPath = strHome + "capture.png";
        Scene().save(QString::fromStdString(services.m_strOutputPath));
        CDirectLoop loop;
        CMainWindow window;
        CMainFrame frame(settings, window, loop, services);
        window.Attach(&frame, &settings, &frame.Clock());
        window.ShowCountdown(4 * 60 + 37);
        // The &= keeps an earlier failure but still calls Save, so one picture that fails does not
        // stop the rest.
        bOk &= Save(window, out + "/main-window-logo.png");
        {
            CStillServices noCamera;
            noCamera.m_bNoCamera = true;
            CMainWindow bare;
            CMainFrame bareFrame(settings, bare, loop, noCamera);
            bareFrame.SetWaitForCamera(1);
            bare.Attach(&bareFrame, &settings, &bareFrame.Clock());
            bare.resize(720, 400);
            bOk &= Save(bare, out + "/main-window-no-camera.png");
            // Locals die in reverse order, bareFrame before bare. Detaching first keeps the window
            // from holding pointers to a frame, and to its clock, that are already gone.
            bare.Attach(nullptr, nullptr, nullptr);
        }

        window.Action(ID_VIEW_STATUS)->trigger();
        frame.Snap();
        window.resize(720, 520);
        window.Action(ID_VIEW_IMAGES)->trigger();
        frame.Start();
        window.ShowCountdown(59);
        bOk &= Save(window, out + "/main-window-picture.png");
        frame.Stop();
        for (const char* line :
             {"Web server listening on port 8080", "Snapping picture...",
              "saving image to /home/cam/Images/snap0042.jpg...", "Generating thumbnail image...",
              "Done capturing and saving image", "FTP thread done"})
            window.AddStatusLine(line);
        bOk &= Save(*window.StatusWindow(), out + "/status-window.png");

        SSheetServices sheetServices;
        sheetServices.standardSizes = [] {
            return std::vector<std::pair<int, int>>{{160, 120}, {320, 240}, {640, 480}};
        };
        sheetServices.supportsCustomSize = [] { return true; };
        sheetServices.rasAvailable = [] { return false; };
        sheetServices.cameras = [] { return std::vector<SCameraInfo>{ListedCamera()}; };
        // Answers before it returns, so the click on the test button in the page loop below has
        // its picture before Save grabs the Camera page.
        sheetServices.trySource = [](const SSourceRequest&,
                                     const std::function<void(const SSourceTrial&)>& done) {
            SSourceTrial trial;
            trial.picture = Scene();
            trial.strInterface = "V4L2 camera HD Webcam C270 (/dev/video0)";
            done(trial);
        };
        sheetServices.releaseCamera = [] {};
        sheetServices.filmCodecs = [] {
            SFilmCodecs codecs;
            codecs.bModule = true;
            codecs.usable = {"h264", "openh264", "av1"};
            return codecs;
        };
        settings.m_strDevice = ListedCamera().spec;
        settings.m_bTimelapseEnabled = 1;
        settings.m_strExtraFormats = "webp avif";
        settings.m_strMqttHost = "mqtt://homeassistant.local";
        // Web access is the last page: never left, so its pair is not tried.
        settings.m_nServerHttpsPort = 8443;
        settings.m_strServerCertFile = "/var/lib/pictova/tls/fullchain.pem";
        settings.m_strServerKeyFile = "/var/lib/pictova/tls/privkey.pem";
        CGeneralSheet general(settings, sheetServices, 0);
        for (int i = 0; i < general.PageCount(); ++i) {
            general.SetActivePage(i);
            if (general.Page(i) == general.m_pCamera)
                general.m_pCamera->m_pTest->click();
            bOk &= Save(general, out + "/general-" + Slug(general.Page(i)->Title()) + ".png");
        }
        CInternetSheet internet(settings, sheetServices, 0);
        for (int i = 0; i < internet.PageCount(); ++i) {
            internet.SetActivePage(i);
            bOk &= Save(internet, out + "/internet-" + Slug(internet.Page(i)->Title()) + ".png");
        }
        // Same order as for the bare window: frame is destroyed before window, so the window must
        // let go of it here.
        window.Attach(nullptr, nullptr, nullptr);
    }
    return bOk ? 0 : 1;
}
