// SPDX-License-Identifier: GPL-3.0-or-later
// The application object: creates the settings record, the trace log, the
// main window and the server object in their fixed order, and at the end
// saves the settings and releases what it created. One per process.
#pragma once

#include "CommandLine.h"
#include "ControlPage.h"
#include "DeviceApi.h"
#include "FrameLoop.h"
#include "FrameServices.h"
#include "MainFrame.h"
#include "MainView.h"
#include "MqttLink.h"
#include "ProfileGuard.h"
#include "RemoteCommand.h"
#include "StatusTail.h"
#include "WebServer.h"

#include <functional>
#include <memory>
#include <string>

class CSettings;
class IDialUpProvider;
class CTraceLog;
class ILiveCamera;
class CLiveView;
class CLoginGate;
class CAppMetrics;

// Points the settings at the catalogue profile named for this run (nothing to
// do for an empty name). 0 with *pstrError set when the catalogue lacks it.
int SelectRunProfile(CSettings& settings, const std::string& strProgramDir,
                     const std::string& strProfile, std::string* pstrError);

// The settings of the profile a one-shot command works on (--home,
// --profile), loaded (a missing or unreadable profile gives its defaults);
// null, with one line on standard error, when the program directory or the
// profile cannot be used. pstrProgramDir receives the directory as resolved.
std::unique_ptr<CSettings> LoadRunSettings(const CAppOptions& options,
                                           std::string* pstrProgramDir = nullptr);

// The start-up warning of a test-mode run without a camera.
extern const char* const kCaptureApplicationText;

class CPictovaApp : public IControlHost {
public:
    explicit CPictovaApp(CAppOptions options);
    ~CPictovaApp() override;
    CPictovaApp(const CPictovaApp&) = delete;
    CPictovaApp& operator=(const CPictovaApp&) = delete;

    // The start-up sequence. Returns 0 (with the reason in LastError) when
    // the program cannot start: a program directory that cannot be made, an
    // unknown profile, a malformed device.
    int InitInstance(IMainView& view, IFrameLoop& loop);
    // The shutdown sequence; the main window must be closed first
    // (CloseMainFrame). Returns 1 when the profile was saved.
    int ExitInstance();
    // Reads the profile again from disk (SIGHUP): the file's values, except
    // what the program itself changed since (the counter, a moved schedule).
    // 1 when read; 0 when not (the settings stay as they were).
    int ReloadProfile();
    // How a reload is asked for from afar (the control page): a headless run
    // goes the way of SIGHUP; without one the profile is read at once.
    void SetReloadRequest(std::function<void()> request) { m_reloadRequest = std::move(request); }
    // The main window goes away (its window was closed).
    void CloseMainFrame();
    // The end of start-up: the cycle starts at once when Auto Start is set.
    void OnMainWindowRevealed();

    int IsTestMode() const { return m_bTestMode; }
    void SetFrameReady(int bReady) { m_bFrameReady = bReady; }
    int IsFrameReady() const { return m_bFrameReady; }

    // Configures and starts the server when Enable (WEB Server) is set;
    // 0 without touching the server when it is disabled, else 1.
    int StartWebServer();
    // The last StartWebServer could not listen on its port.
    int WebServerFailed() const { return m_bServerFailed; }
    int StopWebServer();
    int IsServerRunning() const { return m_bServerStarted; }

    void ShowStatus(const std::string& strText) override;
    void Trace(int nLevel, const std::string& strText);
    // Snap now, Start, Stop, Reload profile, from afar: the one way MQTT and
    // the control page take. False, with the reason, when the cycle cannot
    // do it now; a command done gets a status line "WHO: COMMAND".
    bool RunCommand(ERemoteCommand eCommand, const std::string& strWho,
                    std::string& strReason) override;
    // The control page's view of the cycle and its settings changes (UI thread).
    SControlState ControlState() override;
    const CSettings& CurrentSettings() override { return *m_pSettings; }
    bool ChangeSettings(const std::vector<SControlValue>& values, const std::string& strUser,
                        std::string& strMessage) override;
    // A capture completed, an upload ended (UI thread): for the metrics.
    void NoteCapture(const SCaptureOutcome& outcome);
    void NoteUploadDone(bool bSent);

    CSettings* Settings() { return m_pSettings.get(); }
    // The program's camera, made with the first use (CreateDevice); its
    // status lines go to the status output while the application lives.
    IDeviceApi& Device();
    // Where the camera's status lines go: the status output.
    IDeviceApi::StatusCallback DeviceStatusCallback();
    // The dial-up provider while the application runs; null when there is none.
    std::shared_ptr<IDialUpProvider> DialUp() const { return m_pDialUp; }
    CMainFrame* MainFrame() { return m_pMainFrame.get(); }
    CTraceLog* TraceLog() { return m_pTraceLog.get(); }
    const CAppOptions& Options() const { return m_options; }
    IMainView* View() { return m_pView; }
    IFrameLoop* Loop() { return m_pLoop; }
    const std::string& LastError() const { return m_strLastError; }
    // Where the capture's grab and save files go (ScratchDirectory.h).
    const std::string& ScratchDir() const { return m_strScratchDir; }

protected:
    // The parts start-up creates, in its order; tests replace them.
    virtual std::unique_ptr<CSettings> CreateSettings(const std::string& strProgramDir);
    virtual std::unique_ptr<CTraceLog> CreateTraceLog();
    virtual std::unique_ptr<IFrameServices> CreateServices();
    virtual std::unique_ptr<IWebServer> CreateServer();
    virtual std::unique_ptr<ILiveCamera> CreateLiveCamera();
    virtual std::unique_ptr<IDeviceApi> CreateDevice();
    // The dial-up provider: made at the end of start-up, released at exit.
    virtual void LoadRasLibrary();
    virtual void FreeRasLibrary();
    virtual std::shared_ptr<IDialUpProvider> CreateDialUpProvider();

private:
    int Fail(const std::string& strWhy);
    // The page template's URL answers "not found".
    void HideTemplate();
    // Who may see what: the Access setting over the users file, read again
    // at every start of the server (a reload too).
    void InstallAccessGate();
    // The status line of HTTPS after a start or reload (none while off).
    void ShowHttpsStatus();
    // The live view's paths, served while the server runs with Live View set.
    void StartLiveView();
    void StopLiveView();
    // /~metrics, served while the server runs with Metrics set.
    void InstallMetrics();
    // The MQTT link as the MQTT section asks (again after a reload, when it
    // changed); the commands it received.
    void StartMqtt();
    void OnMqttCommands();
    // /~control/, served while the server runs with Control Page set.
    void InstallControlPage();

    CAppOptions m_options;
    std::unique_ptr<CTraceLog> m_pTraceLog;
    std::unique_ptr<CSettings> m_pSettings;
    // In front of the view the program was given: keeps the last lines.
    std::unique_ptr<CStatusTail> m_pTail;
    // Declared before the frame and its services, which use it: it goes last.
    std::unique_ptr<IDeviceApi> m_pDevice;
    std::shared_ptr<IDialUpProvider> m_pDialUp;
    std::unique_ptr<IFrameServices> m_pServices;
    std::unique_ptr<CMainFrame> m_pMainFrame;
    // Kept by the server's gate as well; the lines of failed logins reach
    // the status log through m_pWebLines until the program ends.
    std::shared_ptr<CLoginGate> m_pLoginGate;
    struct SWebLines;
    std::shared_ptr<SWebLines> m_pWebLines;
    // Before the server, which reports to it, so it goes after it.
    std::shared_ptr<CAppMetrics> m_pMetrics;
    std::unique_ptr<CMqttLink> m_pMqtt;
    SMqttConfig m_mqttConfig;
    std::shared_ptr<CControlPage> m_pControl;
    std::function<void()> m_reloadRequest;
    // The last capture of this run and how its upload went, for the page.
    SCaptureOutcome m_lastCapture;
    bool m_bHaveCapture = false;
    std::string m_strUploadState = "off";
    std::unique_ptr<IWebServer> m_pServer;
    std::unique_ptr<ILiveCamera> m_pLiveCamera;
    std::shared_ptr<CLiveView> m_pLiveView;
    IMainView* m_pView = nullptr;
    IFrameLoop* m_pLoop = nullptr;
    int m_bFrameReady = 0;
    int m_bTestMode = 0;
    int m_bServerStarted = 0;
    int m_bServerFailed = 0;
    // The web server keeps accounts (Access is not open).
    bool m_bWebAccounts = false;
    int m_bMimeTypesLoaded = 0;
    // Device (IMAGE) as the profile had it, put back before saving so a
    // --device of one run does not end up in the profile.
    std::string m_strProfileDevice;
    int m_bDeviceOverridden = 0;
    int m_bKeepProfile = 0;
    CProfileGuard m_profileGuard;
    std::string m_strLastError;
    std::string m_strScratchDir;
    // The URL path HideTemplate answers.
    std::string m_strHiddenPath;
};
