// SPDX-License-Identifier: GPL-3.0-or-later
#include "MainWindow.h"

#include "AboutDialog.h"
#include "Artwork.h"
#include "CameraPage.h"
#include "ConfigSheet.h"
#include "DiagnosticsSheet.h"
#include "GeneralSheet.h"
#include "GuideDialog.h"
#include "InternetSheet.h"
#include "MainFrame.h"
#include "MessageBox.h"
#include "Messages.h"
#include "PictovaDlgBar.h"
#include "ProfileCatalog.h"
#include "ProfileDialog.h"
#include "Settings.h"
#include "ShippedFiles.h"
#include "StartDialog.h"
#include "StatusWindow.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QThread>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

namespace {

// How long closing a sheet waits for a test picture still being taken
// before the camera is opened again.
constexpr int kTrialWaitMs = 10 * 1000;

} // namespace

// Builds the panel that is shown in place of a picture when no camera can be used. The buttons are
// made without a parent; the layouts they are added to hand them to the panel, which then owns
// them. CMainWindow connects their clicks in BuildMenus.
CClientArea::CClientArea(QWidget* pParent)
    : QWidget(pParent), m_pUseTestCard(new QPushButton("Use the &test card")),
      m_pUsePictureFile(new QPushButton("Use a &picture file...")),
      m_pCameraSettings(new QPushButton("Camera &settings...")), m_pNoCamera(new QWidget(this)),
      m_pNoCameraText(new QLabel), m_pNoCameraReason(new QLabel) {
    setAutoFillBackground(false);
    auto* pPanel = new QVBoxLayout(m_pNoCamera);
    m_pNoCameraText->setWordWrap(true);
    m_pNoCameraText->setAlignment(Qt::AlignCenter);
    QFont font = m_pNoCameraText->font();
    font.setPointSizeF(font.pointSizeF() * 1.2);
    m_pNoCameraText->setFont(font);
    m_pNoCameraReason->setWordWrap(true);
    m_pNoCameraReason->setAlignment(Qt::AlignCenter);
    pPanel->addStretch();
    pPanel->addWidget(m_pNoCameraText);
    pPanel->addWidget(m_pNoCameraReason);
    // One above the other: side by side they do not fit a small window.
    auto* pButtons = new QVBoxLayout;
    for (QPushButton* pButton : {m_pUseTestCard, m_pUsePictureFile, m_pCameraSettings}) {
        pButton->setMinimumWidth(160);
        pButtons->addWidget(pButton, 0, Qt::AlignHCenter);
    }
    pPanel->addLayout(pButtons);
    pPanel->addStretch();
    auto* pLayout = new QVBoxLayout(this);
    pLayout->addWidget(m_pNoCamera);
    // Hidden at first; ShowNoCamera shows the panel when it is given a text.
    m_pNoCamera->hide();
}

// An empty text hides the panel, and an empty reason hides just the reason's line. The repaint is
// needed because paintEvent draws something else when the panel is hidden.
void CClientArea::ShowNoCamera(const QString& text, const QString& reason) {
    m_pNoCameraText->setText(text);
    m_pNoCameraReason->setText(reason);
    m_pNoCameraReason->setVisible(!reason.isEmpty());
    m_pNoCamera->setVisible(!text.isEmpty());
    update();
}

bool CClientArea::ShowsNoCamera() const {
    // isHidden looks at the panel's own state. isVisible would also be false whenever the main
    // window is not on screen, and the text would then be reported as empty.
    return !m_pNoCamera->isHidden();
}

QString CClientArea::NoCameraText() const {
    return ShowsNoCamera() ? m_pNoCameraText->text() : QString();
}

QString CClientArea::NoCameraReason() const {
    return ShowsNoCamera() ? m_pNoCameraReason->text() : QString();
}

void CClientArea::SetPicture(const QImage& picture) {
    m_picture = picture;
    update();
}

void CClientArea::SetShowImages(bool bShow) {
    m_bShowImages = bShow;
    update();
}

// Leaves 6 pixels free at the top and 4 at the right: an area of 448 x 380 gives 444 x 374. A very
// small window gives a size of 0, not a negative one.
QRect CClientArea::PictureRect() const {
    return QRect(0, 6, std::max(0, width() - 4), std::max(0, height() - 6));
}

// Three states are tried in order: the panel for a missing camera, the logo while images are
// switched off, then the picture on black. The grey fill comes first, so it lies behind all of
// them.
void CClientArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xc0, 0xc0, 0xc0));
    if (ShowsNoCamera())
        return;
    if (!m_bShowImages) {
        const int nWidth = Artwork::kLogoWidth;
        // The logo is centred, but starts at the left edge when the window is narrower than it is.
        const int nX = width() > nWidth ? (width() - nWidth) / 2 : 0;
        Artwork::DrawLogo(painter, QRectF(nX, 0, nWidth, Artwork::kLogoHeight));
        return;
    }
    const QRect area = PictureRect();
    painter.fillRect(area, Qt::black);
    if (m_picture.isNull())
        return;
    QSize size = m_picture.size();
    // Fits the picture into the area without distorting it. In an area of 444 x 374, a 640 x 480
    // picture becomes 444 x 333 and is placed (374 - 333) / 2 = 20 pixels below the area's top.
    size.scale(area.size(), Qt::KeepAspectRatio);
    const QRect target(area.topLeft() + QPoint((area.width() - size.width()) / 2,
                                               (area.height() - size.height()) / 2),
                       size);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, m_picture);
}

// Sets up the window without a frame or settings; Attach supplies those later, and until then the
// commands that need them are disabled. The client area has to exist before BuildMenus, which
// connects its buttons.
CMainWindow::CMainWindow(QWidget* pParent)
    : QMainWindow(pParent), m_pStatus(new CStatusWindow(this)), m_pBar(new CPictovaDlgBar),
      m_pDock(new QDockWidget("Control Bar", this)), m_pClient(new CClientArea(this)) {
    setWindowTitle(kProductTitle);
    setWindowIcon(Artwork::ProgramIcon());
    setMinimumSize(448, 380);
    setGeometry(100, 100, 340, 280);
    setCentralWidget(m_pClient);
    // Comes before UpdateCommands, which uses the actions without testing that they were
    // registered.
    BuildMenus();
    m_pDock->setObjectName("ControlBar");
    m_pDock->setWidget(m_pBar);
    m_pDock->setFeatures(QDockWidget::NoDockWidgetFeatures);
    // An empty widget as title bar removes the dock's caption.
    m_pDock->setTitleBarWidget(new QWidget(m_pDock));
    addDockWidget(Qt::LeftDockWidgetArea, m_pDock);
    statusBar()->showMessage("Ready");
    m_pStatus->SetOnClosed([this] {
        // The close box hides the window; lines keep coming.
        Action(ID_VIEW_STATUS)->setChecked(false);
    });
    resize(minimumSize());
    // Centred in the part of the screen that panels and task bars leave free.
    if (QScreen* pScreen = screen())
        move(pScreen->availableGeometry().center() - rect().center());
    CMainWindow::UpdateCommands(); // no override is reached while constructing
}

CMainWindow::~CMainWindow() = default;

// Creates an action owned by the window and registers it under its id. Menu and toolbar share the
// same action, so enabling it once changes both places.
QAction* CMainWindow::AddCommand(int nId, const QString& text, const QString& tip) {
    auto* pAction = new QAction(text, this);
    pAction->setToolTip(tip);
    pAction->setStatusTip(tip);
    m_actions[nId] = pAction;
    return pAction;
}

// Gives null for an id that was not registered. The callers here use the result unchecked, so an
// id they ask for must have been added in BuildMenus.
QAction* CMainWindow::Action(int nId) const {
    const auto it = m_actions.find(nId);
    return it == m_actions.end() ? nullptr : it->second;
}

// Registers the commands first, then connects them, then places them in the toolbar and menus.
// Commands with two wordings, such as Configure and General Settings, are separate actions with
// the same handler, so UpdateCommands has to enable both.
void CMainWindow::BuildMenus() {
    using Artwork::EToolIcon;
    auto* pStart = AddCommand(ID_START, "&Start", "Start automated image capture");
    pStart->setIcon(Artwork::ToolIcon(EToolIcon::Start));
    auto* pStop = AddCommand(ID_STOP, "S&top", "Stop automated image capture");
    pStop->setIcon(Artwork::ToolIcon(EToolIcon::Stop));
    auto* pSnap = AddCommand(ID_SNAP, "S&nap", "Snap a picture");
    pSnap->setIcon(Artwork::ToolIcon(EToolIcon::Snap));
    auto* pConfigure = AddCommand(ID_CONFIGURE, "Configure", "Configure capture and naming");
    pConfigure->setIcon(Artwork::ToolIcon(EToolIcon::Configure));
    auto* pInternet = AddCommand(ID_INTERNET, "Internet services",
                                 "Configure the web server, FTP, connections and time sync");
    pInternet->setIcon(Artwork::ToolIcon(EToolIcon::Internet));
    auto* pInformation = AddCommand(ID_INFORMATION, "Information", "About Pictova");
    pInformation->setIcon(Artwork::ToolIcon(EToolIcon::Information));
    auto* pExit = AddCommand(ID_APP_EXIT, "E&xit", "Quit the program");
    auto* pProfile = AddCommand(ID_SELECT_PROFILE, "Select &Profile", "Choose a profile");
    auto* pGeneral =
        AddCommand(ID_GENERAL_SETTINGS, "&General Settings...", "Configure capture and naming");
    auto* pCamera = AddCommand(ID_CONFIGURE_CAMERA, "&Camera...",
                               "Choose where pictures come from: a camera, the test card, a file");
    auto* pInternetSettings = AddCommand(ID_INTERNET_SETTINGS, "&Internet Settings...",
                                         "Configure the internet services");
    // A checkable action changes its mark before triggered is emitted, so its handler reads the
    // new state.
    auto* pImages = AddCommand(ID_VIEW_IMAGES, "Captured &Images", "Show the last picture");
    pImages->setCheckable(true);
    auto* pStatusWindow = AddCommand(ID_VIEW_STATUS, "Status &Window", "Show the status log");
    pStatusWindow->setCheckable(true);
    auto* pDiagnostics =
        AddCommand(ID_DIAGNOSTICS, "&Diagnostic assistant", "Collect diagnostic information");
    auto* pAbout = AddCommand(ID_APP_ABOUT, "&About", "About Pictova");

    connect(pStart, &QAction::triggered, this, &CMainWindow::OnStart);
    connect(pStop, &QAction::triggered, this, &CMainWindow::OnStop);
    connect(pSnap, &QAction::triggered, this, &CMainWindow::OnSnap);
    connect(pConfigure, &QAction::triggered, this, &CMainWindow::OnConfigure);
    connect(pGeneral, &QAction::triggered, this, &CMainWindow::OnConfigure);
    connect(pCamera, &QAction::triggered, this, &CMainWindow::OnConfigureCamera);
    connect(m_pClient->m_pUseTestCard, &QPushButton::clicked, this, &CMainWindow::OnUseTestCard);
    connect(m_pClient->m_pUsePictureFile, &QPushButton::clicked, this,
            &CMainWindow::OnUsePictureFile);
    connect(m_pClient->m_pCameraSettings, &QPushButton::clicked, this,
            &CMainWindow::OnConfigureCamera);
    connect(pInternet, &QAction::triggered, this, &CMainWindow::OnInternet);
    connect(pInternetSettings, &QAction::triggered, this, &CMainWindow::OnInternet);
    connect(pProfile, &QAction::triggered, this, &CMainWindow::OnSelectProfile);
    connect(pImages, &QAction::triggered, this, &CMainWindow::OnToggleCapturedImages);
    connect(pStatusWindow, &QAction::triggered, this, &CMainWindow::OnToggleStatusWindow);
    connect(pDiagnostics, &QAction::triggered, this, &CMainWindow::OnDiagnostics);
    connect(pAbout, &QAction::triggered, this, &CMainWindow::OnAbout);
    connect(pInformation, &QAction::triggered, this, &CMainWindow::OnAbout);
    connect(pExit, &QAction::triggered, this, &QWidget::close);

    auto* pToolBar = addToolBar("Toolbar");
    pToolBar->setObjectName("Toolbar");
    pToolBar->setMovable(false);
    pToolBar->setIconSize(QSize(24, 24));
    pToolBar->addAction(pStart);
    pToolBar->addAction(pStop);
    pToolBar->addSeparator();
    pToolBar->addAction(pSnap);
    pToolBar->addSeparator();
    pToolBar->addAction(pConfigure);
    pToolBar->addAction(pInternet);
    pToolBar->addSeparator();
    pToolBar->addAction(pInformation);

    QMenu* pFile = menuBar()->addMenu("&File");
    pFile->addAction(pStart);
    pFile->addAction(pStop);
    pFile->addAction(pSnap);
    pFile->addSeparator();
    pFile->addAction(pExit);
    QMenu* pConfigureMenu = menuBar()->addMenu("&Configure");
    pConfigureMenu->addAction(pProfile);
    pConfigureMenu->addSeparator();
    pConfigureMenu->addAction(pGeneral);
    pConfigureMenu->addAction(pCamera);
    pConfigureMenu->addAction(pInternetSettings);
    QMenu* pView = menuBar()->addMenu("&View");
    // The toolbar brings its own toggle, which Qt keeps in step with its visibility. The status
    // bar and the control bar get hand-made actions that start checked, matching the bars' state
    // at start.
    QAction* pToolBarToggle = pToolBar->toggleViewAction();
    pToolBarToggle->setText("&Toolbar");
    pView->addAction(pToolBarToggle);
    auto* pStatusBarToggle = pView->addAction("&Status Bar");
    pStatusBarToggle->setCheckable(true);
    pStatusBarToggle->setChecked(true);
    connect(pStatusBarToggle, &QAction::toggled, this,
            [this](bool bOn) { statusBar()->setVisible(bOn); });
    auto* pControlBarToggle = pView->addAction("&Control Bar");
    pControlBarToggle->setCheckable(true);
    pControlBarToggle->setChecked(true);
    connect(pControlBarToggle, &QAction::toggled, this,
            [this](bool bOn) { m_pDock->setVisible(bOn); });
    pView->addSeparator();
    pView->addAction(pImages);
    pView->addAction(pStatusWindow);
    QMenu* pHelp = menuBar()->addMenu("&Help");
    // The guide installed with the program: no web page to be out of date.
    QAction* pGuide = pHelp->addAction("&User guide");
    pGuide->setObjectName("userGuide");
    pGuide->setStatusTip("Show the user guide installed with Pictova");
    // This dialog runs its own exec and does not pass through RunModal.
    connect(pGuide, &QAction::triggered, this, [this] {
        CGuideDialog(QString::fromStdString(ShippedDataFile("README.md")), this).exec();
    });
    pHelp->addSeparator();
    pHelp->addAction(pDiagnostics);
    pHelp->addAction(pAbout);
}

// Connects the window to the program, or disconnects it when pFrame is null. The window keeps
// plain pointers, so they must stay valid until they are replaced here. Without a frame the timers
// are stopped but kept, and UpdateCommands disables what needs a frame.
void CMainWindow::Attach(CMainFrame* pFrame, CSettings* pSettings, IClock* pClock) {
    m_pFrame = pFrame;
    m_pSettings = pSettings;
    m_pClock = pClock;
    if (!pFrame)
        for (auto& [nId, pTimer] : m_timers)
            pTimer->stop();
    RefreshControlBar();
    UpdateCommands();
}

void CMainWindow::SetTitle(const std::string& text) {
    setWindowTitle(QString::fromStdString(text));
}

// May be called from a worker thread, which is why the accepting flag is read with load() and the
// thread is compared before the status window is touched. Lines that arrive while the flag is off
// are dropped.
void CMainWindow::AddStatusLine(const std::string& text) {
    if (!m_bStatusAccepting.load())
        return;
    if (QThread::currentThread() == thread()) {
        m_pStatus->AddMessage(text);
        return;
    }
    // Posted, never waited for: the worker may hold a lock the UI thread is
    // about to take (the device layer reports while it is locked). Posted
    // calls run in order, so the line still comes before the worker's
    // completion message.
    QMetaObject::invokeMethod(
        this, [this, text] { m_pStatus->AddMessage(text); }, Qt::QueuedConnection);
}

void CMainWindow::ShowCountdown(int seconds) {
    // The bar is called directly, without the thread check of AddStatusLine, so this belongs on
    // the UI thread.
    m_pBar->ShowCountdown(seconds);
}

void CMainWindow::ShowWaitingMark(bool visible) {
    m_pBar->ShowWaiting(visible);
}

void CMainWindow::ShowError(const std::string& text) {
    ShowStopMessage(this, text);
}

void CMainWindow::StartTimer(int id, uint32_t periodMs) {
    // A reference into the map: a new id gets a null entry, which is filled once. Later calls find
    // the same timer and restart it with the new period, so the timeout is not connected twice.
    QTimer*& pTimer = m_timers[id];
    if (!pTimer) {
        pTimer = new QTimer(this);
        connect(pTimer, &QTimer::timeout, this, [this, id] {
            // The frame is looked up when the timer fires, since Attach may have replaced or
            // removed it by then.
            if (m_pFrame)
                m_pFrame->OnTimer(id);
        });
    }
    pTimer->start(static_cast<int>(periodMs));
}

// Stops the timer but keeps it in the map for the next StartTimer. An unknown id does nothing.
void CMainWindow::KillTimer(int id) {
    if (const auto it = m_timers.find(id); it != m_timers.end())
        it->second->stop();
}

bool CMainWindow::IsTimerActive(int nId) const {
    const auto it = m_timers.find(nId);
    return it != m_timers.end() && it->second->isActive();
}

// Brings the commands in line with the frame's state, then looks for a capture that has just
// ended. It has to be called both while a capture runs and after it, since the end is recognised
// by comparing with the previous call.
void CMainWindow::UpdateCommands() {
    const bool bFrame = m_pFrame != nullptr;
    const bool bCanStart = bFrame && m_pFrame->CanStart();
    const bool bCanConfigure = bFrame && m_pFrame->CanConfigure();
    Action(ID_START)->setEnabled(bCanStart);
    Action(ID_SNAP)->setEnabled(bFrame && m_pFrame->CanSnap());
    Action(ID_STOP)->setEnabled(bFrame && m_pFrame->IsRunning());
    Action(ID_CONFIGURE)->setEnabled(bCanConfigure);
    Action(ID_GENERAL_SETTINGS)->setEnabled(bCanConfigure);
    Action(ID_CONFIGURE_CAMERA)->setEnabled(bCanConfigure);
    Action(ID_INTERNET)->setEnabled(bCanConfigure);
    Action(ID_INTERNET_SETTINGS)->setEnabled(bFrame);
    Action(ID_SELECT_PROFILE)->setEnabled(bCanConfigure);
    Action(ID_DIAGNOSTICS)->setEnabled(bFrame);
    ShowCameraState();
    // These two need no CanConfigure: UseDevice, which they lead to, refuses just while a picture
    // is being taken.
    for (QPushButton* pButton : {m_pClient->m_pUseTestCard, m_pClient->m_pUsePictureFile})
        pButton->setEnabled(bFrame && !m_pFrame->IsSnapping());
    m_pClient->m_pCameraSettings->setEnabled(bCanConfigure);
    if (!bFrame)
        return;
    const int bSnapping = m_pFrame->IsSnapping();
    // True once per capture, on the first call after snapping ended. A capture that stored nothing
    // leaves the shown picture alone.
    if (m_bWasSnapping && !bSnapping) {
        if (m_pFrame->LastCaptureStored()) {
            LoadLastPicture();
            // What Snap took is shown, as if Captured Images had been chosen.
            if (m_bShowNextPicture && !m_pClient->ShowsImages()) {
                Action(ID_VIEW_IMAGES)->setChecked(true);
                m_pClient->SetShowImages(true);
            }
        }
        // Cleared even when the capture failed, so that a later automatic capture does not switch
        // the view on for a Snap made earlier.
        m_bShowNextPicture = false;
    }
    m_bWasSnapping = bSnapping;
}

// Chooses the message for a missing camera: a source named in the profile comes first, then
// cameras that exist but did not open, then none found. When nothing is missing, the empty text
// hides the panel.
void CMainWindow::ShowCameraState() {
    if (!m_pFrame || !m_pSettings || !m_pFrame->IsCameraMissing()) {
        m_pClient->ShowNoCamera({});
        return;
    }
    const QString device = QString::fromStdString(m_pSettings->m_strDevice).trimmed();
    const QString reason =
        m_pFrame->WebCam() ? QString::fromStdString(m_pFrame->WebCam()->LastCameraLine()) : "";
    // An empty device and "auto" in any case both mean that no particular source was named;
    // surrounding blanks were trimmed off before.
    if (!device.isEmpty() && device.compare("auto", Qt::CaseInsensitive) != 0) {
        m_pClient->ShowNoCamera("The camera " + device +
                                    " cannot be opened — choose another camera, the test card "
                                    "or a picture file in Configure → Camera",
                                reason);
        return;
    }
    // A camera that is there but cannot be opened (not allowed, say) is no
    // missing camera: its reason says what to do.
    if (m_services.cameras && !m_services.cameras().empty()) {
        m_pClient->ShowNoCamera("No camera could be opened — choose the test card or a picture "
                                "file in Configure → Camera",
                                reason);
        return;
    }
    m_pClient->ShowNoCamera(
        "No camera found — choose the test card or a picture file in Configure → Camera");
}

// Reads the last output file back from disk. If it cannot be read as an image, the earlier picture
// stays. The callers make sure that m_pFrame is set.
void CMainWindow::LoadLastPicture() {
    QImage picture(QString::fromStdString(m_pFrame->GetOutputPath()));
    if (!picture.isNull())
        m_pClient->SetPicture(picture);
}

void CMainWindow::RefreshControlBar() {
    if (!m_pSettings)
        return;
    m_pBar->ShowImageSize(m_pSettings->GetImageWidth(), m_pSettings->GetImageHeight());
    m_pBar->ShowFormat(m_pSettings->m_nFormat);
}

// Dialogs opened through here can be run by m_runModal in place of exec, and its result is used
// the same way.
int CMainWindow::RunModal(QDialog& dialog) {
    return m_runModal ? m_runModal(dialog) : dialog.exec();
}

// The state is tested again here, not just through the enabled action. Cancelling the dialog
// leaves the frame untouched.
void CMainWindow::OnStart() {
    if (!m_pFrame || !m_pFrame->CanStart())
        return;
    CStartDialog dialog(m_pFrame->Clock(), this);
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    m_pFrame->OnStartCommand(dialog.Choice());
}

void CMainWindow::OnStop() {
    if (m_pFrame)
        m_pFrame->Stop();
}

void CMainWindow::OnSnap() {
    if (!m_pFrame || !m_pFrame->CanSnap())
        return;
    // Set before Snap, because UpdateCommands reads it as soon as the capture has ended.
    m_bShowNextPicture = true;
    m_pFrame->Snap();
}

void CMainWindow::OnConfigure() {
    Configure(false);
}

void CMainWindow::OnConfigureCamera() {
    Configure(true);
}

// Runs the general sheet between BeginConfigure and EndConfigure. Once begun, both acceptance and
// cancelling reach EndConfigure, which is told which it was; an early return in between would
// break the pair.
void CMainWindow::Configure(bool bCameraPage) {
    if (!m_pFrame || !m_pFrame->CanConfigure())
        return;
    // Copied now because the sheet works on the settings themselves, and the old value is needed
    // for the comparison afterwards.
    const std::string strDeviceBefore = m_pSettings->m_strDevice;
    m_pFrame->BeginConfigure();
    int bOk = 0;
    bool bReleased = false;
    {
        CGeneralSheet sheet(*m_pSettings, m_services, 0, this);
        if (bCameraPage)
            sheet.SetActivePage(sheet.CameraPageIndex());
        bOk = RunModal(sheet) == QDialog::Accepted ? 1 : 0;
        // Read while the sheet still exists. The inner block then destroys the sheet before the
        // camera is opened again.
        bReleased = sheet.m_pCamera->ReleasedCamera();
    }
    // A released camera is reopened even when the sheet was cancelled and the device is unchanged.
    if (bReleased || m_pSettings->m_strDevice != strDeviceBefore) {
        // A test picture may still hold the camera the program opens next.
        QElapsedTimer timer;
        timer.start();
        // Events are handled during the wait, so the window keeps responding and calls posted to
        // this thread get through. After kTrialWaitMs, 10000 ms, the device is reopened even if a
        // trial is still pending. Without a pendingTrials callback there is no wait.
        while (m_services.pendingTrials && m_services.pendingTrials() > 0 &&
               timer.elapsed() < kTrialWaitMs)
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents,
                                            50);
        m_pFrame->ReopenDevice();
    }
    m_pFrame->EndConfigure(bOk);
    RefreshControlBar();
}

// Switches to another source at once: the setting is changed, saved to the profile, and the device
// reopened. ReopenDevice must follow the change to m_strDevice. The reopening does not depend on
// the result of the save.
void CMainWindow::UseDevice(const std::string& strDevice) {
    if (!m_pFrame || !m_pSettings || m_pFrame->IsSnapping())
        return;
    m_pSettings->m_strDevice = strDevice;
    SaveProfileOrSay(this, *m_pSettings);
    m_pFrame->ReopenDevice();
    RefreshControlBar();
}

void CMainWindow::OnUseTestCard() {
    UseDevice("test");
}

void CMainWindow::OnUsePictureFile() {
    QFileDialog dialog(this);
    PreparePictureChooser(dialog);
    // Accepting without a selected file counts as cancelling, and it keeps first() from being
    // called on an empty list.
    if (RunModal(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // The prefix marks the source as a file: /tmp/a.png becomes "file:/tmp/a.png".
    UseDevice("file:" + dialog.selectedFiles().first().toStdString());
}

void CMainWindow::OnInternet() {
    if (!m_pSettings)
        return;
    CInternetSheet sheet(*m_pSettings, m_services, 0, this);
    // The result is not needed, because the sheet copies its values back and saves the profile
    // itself. It does not change m_strDevice, so the camera is not reopened.
    RunModal(sheet);
}

void CMainWindow::OnSelectProfile() {
    if (!m_pFrame || !m_pFrame->CanConfigure())
        return;
    CProfileCatalog catalog(m_pSettings->GetProgramDir());
    CProfileDialog dialog(catalog, this);
    if (RunModal(dialog) != QDialog::Accepted)
        return;
    // Load replaces the settings in place, so the old source is noted before it.
    const std::string strDeviceBefore = m_pSettings->m_strDevice;
    // The path must be set before Load. When loading fails, the line names that path and the
    // method goes on with the settings as they then are, including the check for a changed source.
    m_pSettings->ResolveProfilePath(catalog.GetProfileFileName(dialog.Selection()));
    if (!m_pSettings->Load())
        AddStatusLine("*** ERROR *** cannot read the profile " + m_pSettings->GetProfilePath() +
                      "; its settings are the defaults");
    // The profile's own source is the one its captures come from.
    if (m_pSettings->m_strDevice != strDeviceBefore)
        m_pFrame->ReopenDevice();
}

// Showing and accepting change together here, unlike with the close box, which hides the window
// and lets lines go on being collected.
void CMainWindow::OnToggleStatusWindow() {
    QAction* pAction = Action(ID_VIEW_STATUS);
    // The action's check mark has already flipped when it was triggered.
    if (!pAction->isChecked()) {
        m_pStatus->hide();
        m_pStatus->SetEnabled(0);
        m_bStatusAccepting = 0;
    } else {
        m_pStatus->show();
        m_pStatus->SetEnabled(1);
        m_bStatusAccepting = 1;
    }
}

void CMainWindow::OnToggleCapturedImages() {
    const bool bOn = Action(ID_VIEW_IMAGES)->isChecked();
    // The file is read just when no picture is held yet, for instance before the first capture has
    // ended. Otherwise the picture in memory is shown.
    if (bOn && m_pClient->Picture().isNull() && m_pFrame && !m_pFrame->GetOutputPath().empty())
        LoadLastPicture();
    m_pClient->SetShowImages(bOn);
}

void CMainWindow::OnDiagnostics() {
    if (!m_pFrame || !m_pSettings)
        return;
    // Without a camera the sheet gets an empty text, whereas OnAbout says "none".
    const std::string strInterface =
        m_pFrame->Camera() ? m_pFrame->Camera()->GetInterfaceText() : std::string();
    CDiagnosticsSheet wizard(*m_pSettings, strInterface, m_pFrame->Clock(), this);
    // Deliver runs after acceptance, while the wizard and its entries still exist.
    if (RunModal(wizard) == QDialog::Accepted)
        wizard.Deliver();
}

// Needs neither frame nor settings, so it works before Attach as well.
void CMainWindow::OnAbout() {
    const std::string strInterface = m_pFrame && m_pFrame->Camera()
                                         ? m_pFrame->Camera()->GetInterfaceText()
                                         : std::string("none");
    CAboutDialog dialog(strInterface, this);
    RunModal(dialog);
}

// A running capture is stopped before the window closes. The status log is a window of its own and
// is hidden here so that it does not stay behind.
void CMainWindow::closeEvent(QCloseEvent* pEvent) {
    if (m_pFrame && m_pFrame->IsRunning())
        m_pFrame->Stop();
    m_pStatus->hide();
    pEvent->accept();
}
