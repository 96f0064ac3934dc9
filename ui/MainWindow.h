// SPDX-License-Identifier: GPL-3.0-or-later
// The main window of the desktop program: menu, toolbar, status bar, the
// control bar docked left and the client area with the logo or the last
// picture. It is the capture cycle's view: CMainFrame holds the cycle and
// calls it through IMainView; the window's commands call the frame.
#pragma once

#include "MainView.h"
#include "SheetServices.h"

#include <QImage>
#include <QMainWindow>
#include <atomic>
#include <functional>
#include <map>

class CMainFrame;
class CPictovaDlgBar;
class CSettings;
class CStatusWindow;
class IClock;
class QAction;
class QDialog;
class QDockWidget;
class QLabel;
class QPushButton;
class QTimer;

// Command numbers of the menu and toolbar.
enum ECommand {
    ID_START = 1023,
    ID_STOP = 1024,
    ID_SNAP = 1025,
    ID_CONFIGURE = 32772,
    ID_INFORMATION = 32779,
    ID_VIEW_STATUS = 32780,
    ID_VIEW_IMAGES = 32782,
    ID_INTERNET = 32788,
    ID_GENERAL_SETTINGS = 32810,
    ID_INTERNET_SETTINGS = 32811,
    ID_DIAGNOSTICS = 32814,
    ID_SELECT_PROFILE = 32816,
    ID_CONFIGURE_CAMERA = 32817,
    ID_APP_ABOUT = 57664,
    ID_APP_EXIT = 57665,
};

class CClientArea : public QWidget {
    Q_OBJECT
public:
    explicit CClientArea(QWidget* pParent = nullptr);
    void SetPicture(const QImage& picture);
    void SetShowImages(bool bShow);
    bool ShowsImages() const { return m_bShowImages; }
    const QImage& Picture() const { return m_picture; }
    // Where the picture goes: 6 pixels down, 4 short of the right edge.
    QRect PictureRect() const;
    // Words in place of the logo or the picture while there is no camera,
    // with the camera's own reason below them; an empty text takes them away.
    void ShowNoCamera(const QString& text, const QString& reason = {});
    bool ShowsNoCamera() const;
    QString NoCameraText() const;
    QString NoCameraReason() const;

    // The choices beside the words.
    QPushButton* m_pUseTestCard;
    QPushButton* m_pUsePictureFile;
    QPushButton* m_pCameraSettings;

protected:
    void paintEvent(QPaintEvent* pEvent) override;

private:
    QImage m_picture;
    bool m_bShowImages = false;
    QWidget* m_pNoCamera;
    QLabel* m_pNoCameraText;
    QLabel* m_pNoCameraReason;
};

class CMainWindow : public QMainWindow, public IMainView {
    Q_OBJECT
public:
    explicit CMainWindow(QWidget* pParent = nullptr);
    ~CMainWindow() override;

    // The cycle this window shows; null detaches it (before it goes away).
    void Attach(CMainFrame* pFrame, CSettings* pSettings, IClock* pClock);
    void SetSheetServices(SSheetServices services) { m_services = std::move(services); }

    // ---- IMainView ----
    void SetTitle(const std::string& text) override;
    void AddStatusLine(const std::string& text) override;
    void ShowCountdown(int seconds) override;
    void ShowWaitingMark(bool visible) override;
    void ShowError(const std::string& text) override;
    void StartTimer(int id, uint32_t periodMs) override;
    void KillTimer(int id) override;
    void UpdateCommands() override;

    // ---- Commands ----
    void OnStart();
    void OnStop();
    void OnSnap();
    void OnConfigure();
    // The general sheet at its Camera page.
    void OnConfigureCamera();
    // The choices of the no-camera words: the source becomes Device (IMAGE),
    // the profile is saved and the camera opened again.
    void OnUseTestCard();
    void OnUsePictureFile();
    void OnInternet();
    void OnSelectProfile();
    void OnToggleStatusWindow();
    void OnToggleCapturedImages();
    void OnDiagnostics();
    void OnAbout();
    // The control bar shows the settings' size and format again.
    void RefreshControlBar();

    QAction* Action(int nId) const;
    CStatusWindow* StatusWindow() const { return m_pStatus; }
    CPictovaDlgBar* ControlBar() const { return m_pBar; }
    QDockWidget* ControlDock() const { return m_pDock; }
    CClientArea* ClientArea() const { return m_pClient; }
    bool IsTimerActive(int nId) const;
    // Runs the window's modal dialogs (start, sheets, profiles, wizard) and
    // answers their result; tests replace it to act for the user.
    std::function<int(QDialog&)> m_runModal;

protected:
    void closeEvent(QCloseEvent* pEvent) override;

private:
    QAction* AddCommand(int nId, const QString& text, const QString& tip);
    void BuildMenus();
    void LoadLastPicture();
    int RunModal(QDialog& dialog);
    void Configure(bool bCameraPage);
    void UseDevice(const std::string& strDevice);
    // The words for a camera that cannot be opened, and its reason; empty
    // while there is one.
    void ShowCameraState();

    CMainFrame* m_pFrame = nullptr;
    CSettings* m_pSettings = nullptr;
    IClock* m_pClock = nullptr;
    SSheetServices m_services;
    CStatusWindow* m_pStatus;
    CPictovaDlgBar* m_pBar;
    QDockWidget* m_pDock;
    CClientArea* m_pClient;
    std::map<int, QAction*> m_actions;
    std::map<int, QTimer*> m_timers;
    std::atomic<int> m_bStatusAccepting{0};
    int m_bWasSnapping = 0;
    // The Snap command shows the picture it takes.
    bool m_bShowNextPicture = false;
};
