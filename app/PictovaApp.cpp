// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictovaApp.h"

#include "AppMetrics.h"
#include "CameraUrl.h"
#include "ControlPage.h"
#include "LoginGate.h"
#include "MqttLink.h"
#include "OwnedTemp.h"
#include "PathUtil.h"
#include "ProfileCatalog.h"
#include "ProgramDirectory.h"
#include "ProgramServices.h"
#include "ScratchDirectory.h"
#include "Settings.h"
#include "ShippedFiles.h"
#include "TempFileCopy.h"
#include "TraceLog.h"
#include "UsersRun.h"
#include "WebAccess.h"

#include "DeviceLiveCamera.h"
#include "ImageOperations.h"
#include "LiveView.h"
#include "NamePattern.h"

#include "DialUpProvider.h"
#include "netlume/Netlume.h"
#include "netlume/WebRet.h"
#include "netlume/WebSocket.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace {

// The library's server object behind the few calls the program makes.
// HTTPS is a second server object of the same documents and handlers on
// its own port.
class CNetlumeServer : public IWebServer {
public:
    // Both objects get the plain port here. ApplyHttps gives the secure one its own port just
    // before starting it, and the result returned is that of the plain server alone.
    int Initialize(int nPort) override {
        m_secure.Initialize(nPort);
        return m_server.Initialize(nPort);
    }
    int SetDefaultFiles(const std::string& s) override {
        m_server.SetDefaultFiles(s);
        m_secure.SetDefaultFiles(s);
        return WEB_OK;
    }
    int SetDocumentRoot(const std::string& s) override {
        m_secure.SetDocumentRoot(s);
        return m_server.SetDocumentRoot(s);
    }
    // Goes to the plain server only: the HTTPS port travels through SetHttps and is compared and
    // set in ApplyHttps.
    int SetPort(int nPort) override { return m_server.SetPort(nPort); }
    void SetServerName(const std::string& s) override {
        m_server.SetServerName(s);
        m_secure.SetServerName(s);
    }
    void SetListenAddress(const std::string& s) override {
        m_server.SetListenAddress(s);
        m_secure.SetListenAddress(s);
    }
    int LoadMIMETypes(const std::string& s) override {
        m_secure.LoadMIMETypes(s);
        return m_server.LoadMIMETypes(s);
    }
    // The secure server takes a copy first and the plain one gets the original by move. The other
    // way round the secure server would be handed a moved-from function. SetPathHandler and
    // SetPostHandler keep the same order for the same reason.
    void SetAccessGate(AccessGate gate) override {
        m_secure.SetAccessGate(gate);
        m_server.SetAccessGate(std::move(gate));
    }
    void SetStatusReceiver(IStatusWindow* pReceiver) override {
        m_server.SetStatusInfoWnd(pReceiver);
        m_secure.SetStatusInfoWnd(pReceiver);
    }
    void SetTrustedProxies(const std::string& s, bool bUseInLog) override {
        m_secure.SetTrustedProxies(s, bUseInLog);
        m_server.SetTrustedProxies(s, bUseInLog);
    }
    void SetPathHandler(const std::string& s, PathHandler h) override {
        m_secure.SetPathHandler(s, h);
        m_server.SetPathHandler(s, std::move(h));
    }
    void SetPostHandler(const std::string& s, PathHandler h) override {
        m_secure.SetPostHandler(s, h);
        m_server.SetPostHandler(s, std::move(h));
    }
    // Records the wish and touches neither server. StartServer carries it out through ApplyHttps;
    // while the server is already up, the caller has to call ApplyHttps itself, as ReloadProfile
    // does.
    void SetHttps(int nPort, const std::string& strCertFile, const std::string& strKeyFile,
                  bool bRedirect) override {
        m_nHttpsPort = nPort;
        m_strCertFile = strCertFile;
        m_strKeyFile = strKeyFile;
        m_bRedirect = bRedirect;
    }
    std::string HttpsError() const override { return m_strHttpsError; }
    // An already running server goes through ApplyHttps too, so a repeated start picks up changed
    // HTTPS settings. A failure there does not alter the result: it is read through HttpsError.
    int StartServer() override {
        const int nResult = m_server.StartServer();
        if (nResult == WEB_OK || nResult == WEB_ALREADY_RUNNING)
            ApplyHttps();
        return nResult;
    }
    // A certificate that cannot be used leaves HTTPS off; plain HTTP serves
    // all the same.
    void ApplyHttps() override {
        // The error and the redirect are cleared before anything is decided, so every early return
        // below leaves plain HTTP answering by itself instead of sending browsers to a port where
        // nothing listens.
        m_strHttpsError.clear();
        m_server.SetRedirectHttpsPort(0);
        // A port of zero or less means HTTPS is switched off: a server still running from earlier
        // settings is stopped, and the error text stays empty because this is no failure.
        if (m_nHttpsPort <= 0) {
            StopSecure();
            return;
        }
        // A running server cannot just be given another port. Running on 8443 with 9443 now
        // configured, it is stopped here and the start block below brings it up on 9443. If the
        // certificate then fails, the flag is already false and the text rightly says that HTTPS
        // is off.
        if (m_bSecureRunning && m_secure.GetServerPort() != m_nHttpsPort)
            StopSecure();
        std::string error;
        // Done on every call, also while HTTPS runs on the right port: this is how a renewed
        // certificate is taken up without a restart of the listener.
        if (!m_secure.SetCertificate(m_strCertFile, m_strKeyFile, error)) {
            // A running HTTPS server keeps the certificate it has.
            m_strHttpsError =
                error + (m_bSecureRunning ? "; the certificate read before stays in use"
                                          : "; HTTPS is off");
            if (!m_bSecureRunning)
                return;
        }
        // Skipped when the server already runs on the configured port, so open HTTPS connections
        // are not cut by a reload that changed something else.
        if (!m_bSecureRunning) {
            m_secure.SetPort(m_nHttpsPort);
            if (m_secure.StartServer() != WEB_OK) {
                m_strHttpsError = "cannot listen (in use by another program, or not permitted); "
                                  "HTTPS is off";
                return;
            }
            m_bSecureRunning = true;
        }
        // Reached only with the HTTPS server running, be it on the new certificate or on the one
        // it had. The redirect therefore points at a port that answers.
        if (m_bRedirect)
            m_server.SetRedirectHttpsPort(m_nHttpsPort);
    }
    int StopServer() override {
        StopSecure();
        return m_server.StopServer();
    }

private:
    // Can be called in any state: without a running secure server it does nothing, which lets
    // ApplyHttps and StopServer call it unconditionally.
    void StopSecure() {
        if (m_bSecureRunning)
            m_secure.StopServer();
        m_bSecureRunning = false;
    }

    CNetlume m_server;
    CNetlume m_secure;
    // True from a successful start of m_secure until StopSecure. ApplyHttps chooses by it between
    // starting, keeping and replacing the server, so nothing else may start or stop m_secure.
    bool m_bSecureRunning = false;
    // The port asked for, which can differ from the one m_secure listens on between SetHttps and
    // ApplyHttps.
    int m_nHttpsPort = 0;
    std::string m_strCertFile;
    std::string m_strKeyFile;
    bool m_bRedirect = false;
    // What the last ApplyHttps ran into. Empty both when HTTPS is up with the configured
    // certificate and when it is switched off; a text can also stand while HTTPS still runs on its
    // former certificate.
    std::string m_strHttpsError;
};

// Where this program keeps temporary files: the program and key
// directories (profile, catalogue and key saves), the picture directories
// and the web root (safe copies, pictures written in place), the scratch
// directory (grab and save files) and the temporary directory (upload
// copies). A directory made of name codes is left out: it has no one place.
std::vector<std::string> TemporaryFileDirectories(const CSettings& settings,
                                                  const std::string& strScratchDir) {
    std::vector<std::string> dirs{settings.GetProgramDir(),       settings.GetKeyDir(),
                                  settings.m_strDirectory,        settings.m_strThumbnailDirectory,
                                  settings.m_strServerRootDir,    strScratchDir,
                                  CTempFileCopy::DefaultTempDir()};
    // A bare file name brings no directory of its own, so only a name with a '/' adds one.
    if (settings.m_strInfoFileName.find('/') != std::string::npos)
        dirs.push_back(GetDirectoryPart(settings.m_strInfoFileName));
    // Besides the name codes this drops blank settings, which would otherwise reach the sweep as
    // an empty path.
    std::erase_if(dirs, [](const std::string& dir) {
        return dir.empty() || dir.find('%') != std::string::npos;
    });
    return dirs;
}

} // namespace

// Lines from the server's threads, carried to the UI thread while the
// program runs.
struct CPictovaApp::SWebLines {
    // Held while a line is posted and while post is cleared. Once ExitInstance has cleared it
    // under this lock, no server thread is still inside the function, and later lines are dropped.
    std::mutex mutex;
    std::function<void(const std::string&)> post;
};

// The metrics exist from the start because the device callback and NoteCapture use them without a
// check.
CPictovaApp::CPictovaApp(CAppOptions options)
    : m_options(std::move(options)), m_pMetrics(std::make_shared<CAppMetrics>()) {}

// The frame goes first, as it was built on references to the settings, the view and the services.
// ExitInstance is skipped when it has already run, since it leaves all three pointers empty. The
// device callback captures this object, so it is taken off last.
CPictovaApp::~CPictovaApp() {
    if (m_pMainFrame)
        CloseMainFrame();
    if (m_pSettings || m_pServer || m_pTraceLog)
        ExitInstance();
    if (m_pDevice)
        m_pDevice->SetStatusCallback(nullptr);
}

// The device layer is made on first use, and its status callback is in place before any caller
// gets hold of it, so the first lines from the camera are not lost.
IDeviceApi& CPictovaApp::Device() {
    if (!m_pDevice) {
        m_pDevice = CreateDevice();
        m_pDevice->SetStatusCallback(DeviceStatusCallback());
    }
    return *m_pDevice;
}

IDeviceApi::StatusCallback CPictovaApp::DeviceStatusCallback() {
    return [this](const std::string& line) {
        m_pMetrics->NoteCameraLine(line);
        ShowStatus(line);
    };
}

std::unique_ptr<IDeviceApi> CPictovaApp::CreateDevice() {
    return MakeDeviceLayer(SystemClock());
}

// Returns 1 when the run can go on and 0 with the error set. An empty name leaves the settings as
// constructed. The catalogue is asked before anything is assigned, so a refused name leaves them
// untouched too. Has to run before Load, which reads the file chosen here.
int SelectRunProfile(CSettings& settings, const std::string& strProgramDir,
                     const std::string& strProfile, std::string* pstrError) {
    if (strProfile.empty())
        return 1;
    CProfileCatalog catalog(strProgramDir);
    if (!catalog.ProfileExists(strProfile)) {
        *pstrError =
            "No profile named \"" + strProfile + "\" in the catalogue " + catalog.CatalogPath();
        return 0;
    }
    settings.m_strProfileName = strProfile;
    settings.m_strProfileFileName = catalog.GetProfileFileName(strProfile);
    settings.m_strProfileDescription = catalog.GetProfileDescription(strProfile);
    settings.ResolveProfilePath(settings.m_strProfileFileName);
    return 1;
}

namespace {

// Whether a file can be made in the directory (permissions, a read-only
// file system): the profile, the catalogue and the pictures go there.
bool CanWriteInto(const std::string& strDir, std::string* pstrError) {
    // The directory has to end in '/', since the file name is appended as it stands. mkstemp
    // writes the name it chose into this same string, which is why the unlink below removes the
    // right file.
    std::string strProbe = strDir + ".pictova-write-XXXXXX";
    const int fd = ::mkstemp(strProbe.data());
    // errno is read at once, before another library call can change it.
    if (fd < 0) {
        *pstrError = std::strerror(errno);
        return false;
    }
    ::close(fd);
    ::unlink(strProbe.c_str());
    return true;
}

} // namespace

// Always returns 0, so that InitInstance can fail with a single return statement. With the
// settings gone, ExitInstance passes over its whole save step.
int CPictovaApp::Fail(const std::string& strWhy) {
    m_strLastError = strWhy;
    // Nothing was loaded for this run, so nothing may be saved over the profile.
    m_pSettings.reset();
    return 0;
}

// Settings for a caller without a CPictovaApp. Null means the reason has been printed to stderr.
// The result of Load is not passed on, so a pointer does not tell whether the profile file was
// read. The program directory is handed out on success only.
std::unique_ptr<CSettings> LoadRunSettings(const CAppOptions& options,
                                           std::string* pstrProgramDir) {
    std::string strError;
    const std::string strProgramDir = ResolveProgramDirectory(options.strHome, &strError);
    if (!strError.empty()) {
        std::fprintf(stderr, "pictova: cannot use the program directory %s: %s\n",
                     strProgramDir.c_str(), strError.c_str());
        return nullptr;
    }
    auto pSettings = std::make_unique<CSettings>(strProgramDir);
    if (!SelectRunProfile(*pSettings, strProgramDir, options.strProfile, &strError)) {
        std::fprintf(stderr, "pictova: %s\n", strError.c_str());
        return nullptr;
    }
    pSettings->Load();
    if (pstrProgramDir)
        *pstrProgramDir = strProgramDir;
    return pSettings;
}

std::unique_ptr<CSettings> CPictovaApp::CreateSettings(const std::string& strProgramDir) {
    return std::make_unique<CSettings>(strProgramDir);
}

std::unique_ptr<CTraceLog> CPictovaApp::CreateTraceLog() {
    // Zero counts as given on the command line; a negative value leaves the choice to the
    // environment.
    const int nLevel = m_options.nTrace >= 0 ? m_options.nTrace : CTraceLog::LevelFromEnvironment();
    return std::make_unique<CTraceLog>(CTraceLog::kDefaultFileName, nLevel);
}

std::unique_ptr<IFrameServices> CPictovaApp::CreateServices() {
    return std::make_unique<CProgramServices>(*this);
}

std::unique_ptr<IWebServer> CPictovaApp::CreateServer() {
    return std::make_unique<CNetlumeServer>();
}

void CPictovaApp::LoadRasLibrary() {
    m_pDialUp = CreateDialUpProvider();
}

std::shared_ptr<IDialUpProvider> CPictovaApp::CreateDialUpProvider() {
    return MakeDialUpProvider();
}

void CPictovaApp::FreeRasLibrary() {
    m_pDialUp.reset();
}

const char* const kCaptureApplicationText =
    "It is not necessary for the Snappy application to be running while Pictova is active.\n"
    "In fact, some options, such as changing the image size, will not work properly.\n"
    "Unless you're performing image adjustments, it's best to close the Snappy application at "
    "this time.";

// Builds the run in the order the parts depend on each other: settings, scratch directory, trace
// log, frame, server object, MQTT link. Returns 1, or 0 through Fail with the reason in
// m_strLastError. The web server is only prepared here; it begins to listen in StartWebServer.
int CPictovaApp::InitInstance(IMainView& givenView, IFrameLoop& loop) {
    // Everything below writes to the tail in place of the given view, which is what lets
    // ControlState show the latest status lines on the control page.
    m_pTail = std::make_unique<CStatusTail>(givenView);
    IMainView& view = *m_pTail;
    m_pView = &view;
    m_pLoop = &loop;
    m_bTestMode = 0;
    m_bFrameReady = 0;

    // Settings: the program directory, the profile of this run, its file.
    std::string strError;
    const std::string strProgramDir = ResolveProgramDirectory(m_options.strHome, &strError);
    if (!strError.empty())
        return Fail("Cannot use the program directory " + strProgramDir + ": " + strError);
    // Tested before the settings are even created: a directory that exists but takes no files
    // would otherwise show itself only when the profile is saved at exit.
    if (!CanWriteInto(strProgramDir, &strError))
        return Fail("Cannot use the program directory " + strProgramDir + ": " + strError);
    m_pSettings = CreateSettings(strProgramDir);
    if (!SelectRunProfile(*m_pSettings, strProgramDir, m_options.strProfile, &strError))
        return Fail(strError);
    // A profile that exists but cannot be read is not replaced by defaults at exit.
    m_bKeepProfile =
        !m_pSettings->Load() && ::access(m_pSettings->GetProfilePath().c_str(), F_OK) == 0;
    // The guard has to see the settings as they were just loaded, before the device option changes
    // them. Later saves and reloads go through it.
    m_profileGuard.Read(*m_pSettings);
    if (m_bKeepProfile)
        view.AddStatusLine("*** ERROR *** cannot read the profile " +
                           m_pSettings->GetProfilePath() +
                           "; running with defaults, and it is not overwritten at exit");
    // The device option holds for this run and must not end up in the profile. With A in the
    // profile and B on the command line, A is set aside in m_strProfileDevice and B goes into the
    // settings; whoever saves or reloads has to put A back first.
    if (!m_options.strDevice.empty()) {
        if (!IsDeviceSpec(m_options.strDevice))
            return Fail("Unknown capture source \"" + CCameraUrl::ShownText(m_options.strDevice) +
                        "\" (use one of " + kDeviceSpecForms + ")");
        m_strProfileDevice = m_pSettings->m_strDevice;
        m_pSettings->m_strDevice = m_options.strDevice;
        m_bDeviceOverridden = 1;
    }

    // Needs the profile to be chosen already, because its name goes into the making of the
    // directory.
    m_strScratchDir =
        MakeScratchDirectory(strProgramDir, m_pSettings->m_strProfileName, &strError);
    if (m_strScratchDir.empty())
        return Fail("Cannot make the scratch directory " + strError);

    // Made before the sweep, whose lines go through Trace: without a log, Trace drops them.
    m_pTraceLog = CreateTraceLog();

    // What a killed or crashed run of the program left behind; files of a
    // run still at work carry its live process id and stay.
    if (StaleSweepIsDue(m_strScratchDir + ".swept")) {
        for (const std::string& strDir : TemporaryFileDirectories(*m_pSettings, m_strScratchDir)) {
            // A directory where nothing was removed gets no line.
            if (const int nRemoved = RemoveStaleTemporaries(strDir))
                Trace(2, "Removed " + std::to_string(nRemoved) + " stale temporary file(s) from " +
                             strDir);
        }
    }

    m_bTestMode = IsTestModeCommandLine(m_options.strWholeLine);

    m_pServices = CreateServices();
    // The frame works on the settings, the view, the loop and the services, so all of them must
    // exist by now and outlive it. Until the assignment is done m_pMainFrame is still null, and
    // ShowStatus writes to the view directly.
    m_pMainFrame =
        std::make_unique<CMainFrame>(*m_pSettings, view, loop, *m_pServices, SystemClock());
    m_bFrameReady = 1;
    // The capture-device application check: a test-mode run works on whatever
    // picture it finds, so one without a camera at all gets the old warning.
    // Start-up goes on either way; other runs name their camera's state in
    // the status window instead.
    if (m_bTestMode && !m_pMainFrame->IsDeviceReady())
        view.ShowError(kCaptureApplicationText);

    m_pServer = CreateServer();
    m_pServer->Initialize(m_pSettings->m_nServerPort);

    LoadRasLibrary();
    // Comes last because a command from the broker is run on the frame, which has to stand by
    // then.
    StartMqtt();
    return 1;
}

void CPictovaApp::OnMainWindowRevealed() {
    // The pointers are checked as well as the flag, so a window shown before start-up has
    // finished, or after the frame is closed, starts no cycle.
    if (m_bFrameReady && m_pSettings && m_pSettings->m_bAutoStart && m_pMainFrame)
        m_pMainFrame->Start();
}

void CPictovaApp::CloseMainFrame() {
    m_pMainFrame.reset();
}

// Takes the parts down in an order where whatever still runs finds what it uses. Returns 1 only
// when the profile was written: 0 covers a failed save, a save held back by m_bKeepProfile, and a
// call without settings.
int CPictovaApp::ExitInstance() {
    // Says offline while the settings still stand.
    m_pMqtt.reset();
    // The page's handlers reach the settings through ControlState and ChangeSettings, so it is
    // closed before the settings go.
    if (m_pControl)
        m_pControl->Close();
    int bSaved = 0;
    if (m_pSettings) {
        // The profile's own source comes back only while this run's stands:
        // one the user chose in the window meanwhile is theirs to keep.
        if (m_bDeviceOverridden && m_pSettings->m_strDevice == m_options.strDevice)
            m_pSettings->m_strDevice = m_strProfileDevice;
        // m_bKeepProfile stands when the file exists but could not be read; saving now would
        // replace it with defaults.
        bSaved = m_bKeepProfile ? 0 : m_profileGuard.Save(*m_pSettings);
        if (!bSaved && !m_bKeepProfile && m_pView)
            m_pView->AddStatusLine("*** ERROR *** cannot save the profile " +
                                   m_pSettings->GetProfilePath());
    }
    // Also marks the save as done: a second call finds no settings and writes nothing.
    m_pSettings.reset();
    if (m_pServer) {
        // Has to come while the server object still exists, since the live view's handlers are
        // taken off it, and before the trace log goes, since the live view reports there.
        StopLiveView();
        if (m_bServerStarted)
            m_pServer->StopServer();
        m_bServerStarted = 0;
        m_pServer->SetAccessGate({});
        m_pServer.reset();
    }
    if (m_pWebLines) {
        // The login gate shares this holder and may still be in use on a server thread. Clearing
        // the function under the lock cuts its way back to this object.
        std::lock_guard lock(m_pWebLines->mutex);
        m_pWebLines->post = nullptr;
    }
    FreeRasLibrary();
    m_pServices.reset();
    m_pTraceLog.reset();
    return bSaved;
}

// Reads the profile again and hands what changed to the MQTT link, the access gate, the control
// page and HTTPS. The plain port, the document root and the live view are set up in StartWebServer
// and not here. Returns 0 when the file could not be read, and then nothing is applied.
int CPictovaApp::ReloadProfile() {
    if (!m_pSettings)
        return 0;
    // The profile's own device stands in the settings while the guard works on them. Say the
    // profile had A, the option says B and the file now has C: the settings go from B to A, Adopt
    // brings C, C is set aside as the profile's device, and the run goes on with B.
    if (m_bDeviceOverridden)
        m_pSettings->m_strDevice = m_strProfileDevice;
    const int bRead = m_profileGuard.Adopt(*m_pSettings);
    if (m_bDeviceOverridden) {
        m_strProfileDevice = m_pSettings->m_strDevice;
        m_pSettings->m_strDevice = m_options.strDevice;
    }
    if (bRead) {
        // The file has now been read, so the settings no longer are mere defaults and may be saved
        // at exit.
        m_bKeepProfile = 0;
        StartMqtt();
    }
    // The users file, Access and the control page as the file now has them;
    // a renewed certificate is taken up here too, so that its renewal needs
    // only a reload of the service.
    if (bRead && m_bServerStarted && m_pServer) {
        InstallAccessGate();
        InstallControlPage();
        // SetHttps only stores the values. The server is already running and StartServer is not
        // called again, so ApplyHttps has to follow.
        m_pServer->SetHttps(m_pSettings->m_nServerHttpsPort, m_pSettings->m_strServerCertFile,
                            m_pSettings->m_strServerKeyFile,
                            m_pSettings->m_bServerRedirectHttp != 0);
        m_pServer->ApplyHttps();
        ShowHttpsStatus();
    }
    return bRead;
}

// Works out who may see what from the users file, Access and the control page setting, and
// installs the result as one function on the server. Also sets m_bWebAccounts, which StartLiveView
// reads, so it has to run before that.
void CPictovaApp::InstallAccessGate() {
    CUserFile users;
    std::string error;
    const bool bRead = users.Load(UsersFilePath(m_pSettings->GetProgramDir()), error);
    if (!bRead)
        ShowStatus("*** ERROR *** Web: " + error + "; nobody can log in");
    EWebAccess eRule = EWebAccess::Open;
    // A users file that cannot be read means there are users: closed, not open.
    if (!ParseWebAccess(m_pSettings->m_strServerAccess, !bRead || !users.Empty(), eRule))
        ShowStatus("*** ERROR *** Web: Access \"" + m_pSettings->m_strServerAccess +
                   "\" is none of open, viewers, public pictures; every page needs a login");
    // Set ahead of the early return, because the addresses in the log depend on it even when no
    // gate is installed.
    m_pServer->SetTrustedProxies(m_pSettings->m_strTrustedProxies,
                                 m_pSettings->m_bLogForwardedAddress != 0);
    m_bWebAccounts = eRule != EWebAccess::Open;
    // The control page needs an admin whatever Access says.
    const bool bControl = m_pSettings->m_bControlPage != 0;
    // Worked out now because the users are moved into the login gate further down. As with the
    // rule above, an unreadable file counts as having users.
    const bool bUsers = !bRead || !users.Empty();
    if (eRule == EWebAccess::Open && !bControl) {
        m_pServer->SetAccessGate({});
        return;
    }
    // Made once and shared with the login gate. The lines come on server threads, while ShowStatus
    // works on the frame, so each is posted to the loop and shown from there.
    if (!m_pWebLines) {
        m_pWebLines = std::make_shared<SWebLines>();
        m_pWebLines->post = [this](const std::string& strLine) {
            if (m_pLoop)
                m_pLoop->Post([this, strLine] { ShowStatus(strLine); });
        };
    }
    // One gate object serves the whole run; a reload swaps the users and the plain login setting
    // inside it. Its callback captures the shared holder and not this object, so a gate still in
    // use by a request can outlast the application object.
    if (!m_pLoginGate)
        m_pLoginGate = std::make_shared<CLoginGate>(
            SystemClock(), "Pictova", [lines = m_pWebLines](const std::string& strLine) {
                std::lock_guard lock(lines->mutex);
                if (lines->post)
                    lines->post(strLine);
            });
    m_pLoginGate->SetUsers(std::make_shared<const CUserFile>(std::move(users)));
    m_pLoginGate->SetAllowPlainLogin(m_pSettings->m_bAllowPlainLogin != 0);
    // All values are captured by copy, so the server threads never read the settings. The price is
    // that a changed rule takes effect only when this function runs again.
    m_pServer->SetAccessGate([gate = m_pLoginGate, eRule, bControl, bUsers,
                              metrics = m_pMetrics](const SAccessQuery& query) {
        // The metrics are for an admin or a scraper's own account. Without any
        // user the control page answers itself that it needs one.
        const bool bControlPath = bControl && CControlPage::IsControlPath(query.strPath);
        // The control page is matched first, then the metrics path, and what remains follows
        // Access. With Access open, the control page on and one user in the file, a picture gets
        // the need of the open rule while a control path asks for an admin.
        const CLoginGate::ENeed eNeed =
            bControlPath ? (bUsers ? CLoginGate::ENeed::Admin : CLoginGate::ENeed::Anyone)
            : query.strPath == CAppMetrics::kPath ? CLoginGate::ENeed::Metrics
                                                  : WebAccessNeed(eRule, query.eRoute);
        SAccessVerdict verdict = gate->Decide(query, eNeed);
        if (verdict.eKind != SAccessVerdict::EKind::Allow)
            metrics->NoteRefusal(verdict.eKind == SAccessVerdict::EKind::AskForLogin);
        return verdict;
    });
}

// Returns 0 only when the server is disabled or not set up. A failure to listen still returns 1
// and is told by m_bServerFailed and a status line.
int CPictovaApp::StartWebServer() {
    if (!m_pSettings || !m_pSettings->m_bServerEnabled || !m_pServer)
        return 0;
    if (!m_bMimeTypesLoaded) {
        // The system's table fills in what the built-in one lacks (png, css,
        // ...); read when the server first starts, not by every one-shot.
        m_pServer->LoadMIMETypes(m_options.strMimeTypes);
        m_bMimeTypesLoaded = 1;
    }
    m_pServer->SetDefaultFiles(m_pSettings->m_strServerIndexPage);
    m_pServer->SetDocumentRoot(m_pSettings->m_strServerRootDir);
    m_pServer->SetPort(m_pSettings->m_nServerPort);
    m_pServer->SetServerName(m_pSettings->m_strServerSystemName);
    const std::string& strAddress = m_pSettings->m_strServerListenAddress;
    m_pServer->SetListenAddress(strAddress);
    m_pServer->SetHttps(m_pSettings->m_nServerHttpsPort, m_pSettings->m_strServerCertFile,
                        m_pSettings->m_strServerKeyFile, m_pSettings->m_bServerRedirectHttp != 0);
    HideTemplate();
    // The gate goes in before the live view, which takes m_bWebAccounts from it, and all handlers
    // go in before StartServer, so the first request already meets the rules.
    InstallAccessGate();
    StartLiveView();
    InstallMetrics();
    InstallControlPage();
    // A server that is already up answers WEB_ALREADY_RUNNING. That is no failure: no line is
    // shown, and m_bServerStarted keeps its value.
    const int nResult = m_pServer->StartServer();
    m_bServerFailed = 0;
    const std::string where = strAddress.empty() ? "" : " of " + strAddress;
    if (nResult == WEB_OK) {
        m_bServerStarted = 1;
        ShowStatus("Web server listening on port " + std::to_string(m_pSettings->m_nServerPort) +
                   (strAddress.empty() ? "" : " at " + strAddress));
        ShowHttpsStatus();
        if (m_pLiveView)
            ShowStatus("Live view at " + std::string(CLiveView::kStreamPath) + " and " +
                       CLiveView::kStillPath + ", " + std::to_string(m_pSettings->m_nLiveRate) +
                       " frames per second");
    } else if (nResult == WEB_SOCKET_FAILED || nResult == WEB_LISTEN_FAILED ||
               nResult == WEB_INIT_FAILED) {
        m_bServerFailed = 1;
        const int nPort = m_pSettings->m_nServerPort;
        // The hint follows from the port and the user. Port 80 without root names the capability;
        // port 8080, or port 80 as root, names the other causes.
        ShowStatus("*** ERROR *** the web server cannot listen on port " + std::to_string(nPort) +
                   where +
                   (nPort < 1024 && ::geteuid() != 0
                        ? " (ports below 1024 need the CAP_NET_BIND_SERVICE capability)"
                        : " (in use by another program, not an address of this machine, or not "
                          "permitted)"));
    } else if (nResult != WEB_ALREADY_RUNNING) {
        ShowStatus("*** ERROR *** the web server did not start (error " + std::to_string(nResult) +
                   ")");
    }
    return 1;
}

// Returns 1 also when the server is deliberately left running for the control page; in that case
// the live view and its handlers stay as well. Without a started server the stop is carried out
// regardless of that setting.
int CPictovaApp::StopWebServer() {
    if (!m_pSettings || !m_pSettings->m_bServerEnabled || !m_pServer)
        return 0;
    // The control page's Start must stay within reach of a stopped cycle.
    if (m_pSettings->m_bControlPage && m_bServerStarted)
        return 1;
    // The streams are ended first, then the server that carries them.
    StopLiveView();
    m_pServer->StopServer();
    m_bServerStarted = 0;
    return 1;
}

void CPictovaApp::ShowHttpsStatus() {
    const std::string error = m_pServer->HttpsError();
    const int nPort = m_pSettings->m_nServerHttpsPort;
    // The error takes precedence, since it can stand while HTTPS runs on an earlier certificate.
    // With the port at zero and no error there is nothing to say.
    if (!error.empty())
        ShowStatus("*** ERROR *** HTTPS on port " + std::to_string(nPort) + ": " + error);
    else if (nPort > 0)
        ShowStatus("HTTPS listening on port " + std::to_string(nPort) + " with the certificate " +
                   m_pSettings->m_strServerCertFile);
}

void CPictovaApp::HideTemplate() {
    // The page template is the program's own file, not for viewers: its URL
    // is answered "not found" as if it were not there.
    if (!m_strHiddenPath.empty())
        m_pServer->SetPathHandler(m_strHiddenPath, nullptr);
    // The handler of the earlier name has just been taken off, so its path must be forgotten even
    // if no new one follows; otherwise the next call would take off a handler that is not there.
    m_strHiddenPath.clear();
    const std::string& strName = m_pSettings->m_strTemplateName;
    // Leading slashes are folded into one, so "//page.html" gives nFirst = 2 and the path
    // "/page.html". An empty name, or one made of slashes alone, gives npos and hides nothing.
    const size_t nFirst = strName.find_first_not_of('/');
    if (nFirst == std::string::npos || strName.find("..") != std::string::npos)
        return;
    m_strHiddenPath = "/" + strName.substr(nFirst);
    m_pServer->SetPathHandler(m_strHiddenPath, [](CWEBSocket& connection,
                                                  const SHandlerRequest& request) {
        const std::string text = "Not found.\n";
        std::string answer = "HTTP/1.0 404 Not found\nContent-type: text/plain\nContent-Length: " +
                             std::to_string(text.size()) + "\n\n";
        // A HEAD request gets the same headers, with the length of 11 bytes, but no body.
        if (request.strMethod != "HEAD")
            answer += text;
        connection.SendString(answer);
    });
}

// Both functions ask Device() at each call rather than holding the device, so making this object
// does not yet create the device layer.
std::unique_ptr<ILiveCamera> CPictovaApp::CreateLiveCamera() {
    // Frames of the application's own camera, the one the timed grabs use.
    return std::make_unique<CDeviceLiveCamera>(
        [this](SFrame& frame) { return Device().GrabLiveFrame(frame); },
        [this](int32_t nWidth, int32_t nHeight) { return Device().SetGrabSize(nWidth, nHeight); });
}

// Replaces a live view instead of changing it: every start ends the old one with its viewers and
// builds a new one from the settings as they are now. m_pServer must exist, and InstallAccessGate
// must have set m_bWebAccounts.
void CPictovaApp::StartLiveView() {
    StopLiveView();
    const CSettings& settings = *m_pSettings;
    if (!settings.m_bLiveView)
        return;
    // Kept from one live view to the next. CLiveView is given the camera itself and no share in
    // it, so the camera has to outlive every live view made on it.
    if (!m_pLiveCamera)
        m_pLiveCamera = CreateLiveCamera();
    m_pLiveCamera->SetFrameSize(settings.GetImageWidth(), settings.GetImageHeight());
    SLiveViewConfig config;
    config.nRate = settings.m_nLiveRate;
    config.nMaxClients = settings.m_nLiveMaxClients;
    config.nPerAddress = settings.m_nLivePerAddress;
    config.bAccounts = m_bWebAccounts;
    config.nQuality = settings.m_nImageQuality;
    config.bCaption = settings.m_bLiveCaption != 0;
    // Each frame's own size replaces the configured one when it is drawn.
    config.captionStyle = CaptionStyleOf(settings);
    // A snapshot: the caption function holds copies of the pattern and these values and so stays
    // off the settings. The counters in a live caption keep the values of this moment until the
    // live view is started again, while the time is taken afresh at each call.
    SPatternValues values;
    values.nCounter = settings.m_nCounter;
    values.nPreviousCounter = settings.m_nPreviousCounter;
    values.nImageWidth = settings.GetImageWidth();
    values.nImageHeight = settings.GetImageHeight();
    config.captionText = [pattern = settings.m_strCaptionText, values] {
        return ExpandCaptionText(pattern, values, SystemClock());
    };
    config.report = [this](const std::string& line) { Trace(2, line); };
    config.pCounters = m_pMetrics->Live();
    // Shared with both handlers below, so a request still inside ServeStream keeps the object
    // alive after StopLiveView has let go of it.
    auto live = std::make_shared<CLiveView>(*m_pLiveCamera, std::move(config));
    m_pServer->SetPathHandler(
        CLiveView::kStreamPath,
        [live](CWEBSocket& c, const SHandlerRequest& r) { live->ServeStream(c, r); });
    m_pServer->SetPathHandler(
        CLiveView::kStillPath,
        [live](CWEBSocket& c, const SHandlerRequest& r) { live->ServeStill(c, r); });
    m_pLiveView = std::move(live);
}

// The handlers come off before Stop, so no new viewer can arrive while the present ones are being
// ended. Does nothing without a live view, which lets StartLiveView call it every time.
void CPictovaApp::StopLiveView() {
    if (!m_pLiveView)
        return;
    m_pServer->SetPathHandler(CLiveView::kStreamPath, nullptr);
    m_pServer->SetPathHandler(CLiveView::kStillPath, nullptr);
    m_pLiveView->Stop();
    m_pLiveView.reset();
}

// Goes to the frame while there is one, else to the view, so lines from start-up and shutdown are
// shown too. Server and client threads must not call it directly; they post it to the loop.
void CPictovaApp::ShowStatus(const std::string& strText) {
    if (m_pMainFrame)
        m_pMainFrame->ShowStatus(strText);
    else if (m_pView)
        m_pView->AddStatusLine(strText);
}

void CPictovaApp::Trace(int nLevel, const std::string& strText) {
    // Without a log, that is before InitInstance has made it and after ExitInstance, the line is
    // dropped.
    if (m_pTraceLog)
        m_pTraceLog->Write(nLevel, strText);
}

void CPictovaApp::InstallMetrics() {
    if (!m_pSettings->m_bMetrics) {
        // Switching the metrics off has to undo an earlier installation, since the server keeps
        // handlers and receiver between starts. The counting itself goes on; just the page and the
        // server's reports are gone.
        m_pServer->SetPathHandler(CAppMetrics::kPath, nullptr);
        m_pServer->SetStatusReceiver(nullptr);
        return;
    }
    // The receiver is a plain pointer, good because m_pMetrics is held from the constructor on.
    // The handler takes a share of its own.
    m_pServer->SetStatusReceiver(m_pMetrics.get());
    m_pServer->SetPathHandler(CAppMetrics::kPath,
                              [metrics = m_pMetrics](CWEBSocket& c, const SHandlerRequest& r) {
                                  metrics->Serve(c, r);
                              });
}

// Keeps the outcome for the control page, which may ask long after, then passes it to the metrics
// and the MQTT link. An upload that was started reads "uploading" until NoteUploadDone turns it
// into "sent" or "failed".
void CPictovaApp::NoteCapture(const SCaptureOutcome& outcome) {
    m_lastCapture = outcome;
    m_bHaveCapture = true;
    m_strUploadState = outcome.eUpload == EUploadState::Started   ? "uploading"
                       : outcome.eUpload == EUploadState::Skipped ? "skipped"
                                                                  : "off";
    m_pMetrics->NoteCapture(outcome);
    if (m_pMqtt)
        m_pMqtt->NoteCapture(outcome);
}

void CPictovaApp::NoteUploadDone(bool bSent) {
    m_strUploadState = bSent ? "sent" : "failed";
    m_pMetrics->NoteUploadDone(bSent);
    if (m_pMqtt)
        m_pMqtt->NoteUploadDone(bSent);
}

// Called at start-up and after every reload that was read, so it has to cope with a link that
// already stands. Ends with a running link, or with none when no host is set or Start fails.
void CPictovaApp::StartMqtt() {
    const CSettings& settings = *m_pSettings;
    SMqttConfig config;
    config.strHost = settings.m_strMqttHost;
    config.strUser = settings.m_strMqttUser;
    config.strPassword = settings.m_strMqttPassword;
    config.strNodeId = MqttNodeId(settings.m_strProfileName);
    // Without a topic of its own the profile gets one from its node id: the id "garden" gives the
    // prefix "pictova/garden".
    config.strTopic =
        settings.m_strMqttTopic.empty() ? "pictova/" + config.strNodeId : settings.m_strMqttTopic;
    config.strName = "Pictova " + settings.m_strProfileName;
    // An unchanged configuration keeps the link as it is; otherwise every reload would send the
    // device offline and back. After a failed start there is no link, so the same configuration is
    // tried again.
    if (m_pMqtt && config == m_mqttConfig)
        return;
    // The old link is gone before the new one is made, so the two never share a topic or a node id
    // at the same moment.
    m_pMqtt.reset();
    m_mqttConfig = config;
    if (config.strHost.empty())
        return;
    // Lines and commands come on the client's threads: posted to this one.
    CMqttLink::SCallbacks callbacks;
    callbacks.status = [this](const std::string& strLine) {
        m_pLoop->Post([this, strLine] { ShowStatus(strLine); });
    };
    callbacks.commandsWaiting = [this] { m_pLoop->Post([this] { OnMqttCommands(); }); };
    m_pMqtt = std::make_unique<CMqttLink>(config, std::move(callbacks));
    // An empty m_pMqtt is how the rest of the class knows there is nothing to publish to.
    if (!m_pMqtt->Start())
        m_pMqtt.reset();
}

// Runs on the UI thread, posted by the link. The link or the frame may be gone by the time the
// post is handled, hence the check.
void CPictovaApp::OnMqttCommands() {
    if (!m_pMqtt || !m_pMainFrame)
        return;
    const unsigned nCommands = m_pMqtt->TakeCommands();
    std::string reason;
    // Stop goes before Start, and Start is tried only if Stop was not asked for or was refused.
    // With both waiting, a running cycle is stopped and stays stopped, while a cycle that is not
    // running refuses Stop and is started.
    if (!(nCommands & CMqttLink::kStop) || !RunCommand(ERemoteCommand::Stop, "MQTT", reason))
        if (nCommands & CMqttLink::kStart)
            RunCommand(ERemoteCommand::Start, "MQTT", reason);
    // Tried last and checked against the state the other commands have left behind.
    if (nCommands & CMqttLink::kSnap)
        RunCommand(ERemoteCommand::Snap, "MQTT", reason);
}

// The one way in for commands from outside the window. The first switch only asks whether the
// command can run, the second carries it out, so a refused command leaves no trace but strReason.
// True means accepted, not that it succeeded; strReason is set only on refusal.
bool CPictovaApp::RunCommand(ERemoteCommand eCommand, const std::string& strWho,
                             std::string& strReason) {
    if (!m_pMainFrame) {
        strReason = "the program is stopping";
        return false;
    }
    CMainFrame& frame = *m_pMainFrame;
    switch (eCommand) {
    case ERemoteCommand::Stop:
        if (!frame.IsRunning()) {
            strReason = "the cycle is not running";
            return false;
        }
        break;
    case ERemoteCommand::Start:
        if (!frame.CanStart()) {
            strReason = frame.IsRunning() ? "the cycle is running already"
                                          : "the cycle cannot start now (a capture is under "
                                            "way, or there is no camera)";
            return false;
        }
        break;
    case ERemoteCommand::Snap:
        if (!frame.CanSnap()) {
            strReason = frame.IsRunning()    ? "the cycle is running: Stop it to take a picture now"
                        : frame.IsSnapping() ? "a capture is under way"
                                             : "the camera is not ready";
            return false;
        }
        break;
    case ERemoteCommand::Reload:
        break;
    }
    // Written before the command acts, so the log names who asked ahead of the lines the command
    // itself brings.
    ShowStatus(strWho + ": " + RemoteCommandName(eCommand));
    switch (eCommand) {
    case ERemoteCommand::Stop:
        frame.Stop();
        break;
    case ERemoteCommand::Start:
        frame.Start();
        break;
    case ERemoteCommand::Snap:
        frame.Snap();
        break;
    case ERemoteCommand::Reload:
        // A reload request set from outside takes the place of the direct reload, and the result
        // is then not reported here. A direct reload that fails is told in the status line, while
        // the command still counts as accepted.
        if (m_reloadRequest)
            m_reloadRequest();
        else if (ReloadProfile())
            ShowStatus("Profile read again from " + m_pSettings->GetProfilePath());
        else
            ShowStatus("*** ERROR *** cannot read the profile " + m_pSettings->GetProfilePath() +
                       "; the settings are unchanged");
        break;
    }
    return true;
}

// Needs the settings, so it can be called only between InitInstance and ExitInstance. Without a
// frame the cycle text and the three permissions keep the defaults of SControlState.
SControlState CPictovaApp::ControlState() {
    SControlState state;
    const CMainFrame* pFrame = m_pMainFrame.get();
    if (pFrame) {
        // The first match wins. A capture under way is reported as such even when the cycle is
        // stopped, as with a single snap, and the two waits are told apart only while the cycle
        // runs.
        if (pFrame->IsSnapping())
            state.strCycle = "capturing";
        else if (!pFrame->IsRunning())
            state.strCycle = "stopped";
        else if (pFrame->IsWaitingForCamera())
            state.strCycle = "waiting for the camera";
        else if (m_pSettings->m_bUseSchedule && !m_pSettings->IsWithinSchedule())
            state.strCycle = "waiting for the schedule";
        else
            state.strCycle = "running";
        state.bCanStart = pFrame->CanStart();
        state.bCanStop = pFrame->IsRunning();
        state.bCanSnap = pFrame->CanSnap();
    }
    state.bHaveCapture = m_bHaveCapture;
    state.last = m_lastCapture;
    state.strUpload = m_strUploadState;
    state.strPicture = "/capture." + m_pSettings->GetFormatExtension();
    state.lines = m_pTail->LastLines(30);
    return state;
}

// Takes over the fields that really differ, saves the profile and then asks for a reload. True
// with "nothing changed" when no field differs; false when nothing may be or could be written.
// strMessage is filled in each case.
bool CPictovaApp::ChangeSettings(const std::vector<SControlValue>& values,
                                 const std::string& strUser, std::string& strMessage) {
    if (m_bKeepProfile) {
        strMessage = "the profile could not be read at start, so it is not written over";
        return false;
    }
    // Points into the caller's values, which stay in place for the length of this call.
    std::vector<const SControlValue*> changed;
    for (const SControlValue& value : values)
        if (CControlForm::Differs(*m_pSettings, value))
            changed.push_back(&value);
    if (changed.empty()) {
        strMessage = "nothing changed";
        return true;
    }
    // The whole settings are copied before the first change, with this run's device still in them,
    // so that a failed save can put everything back in one assignment.
    const CSettings before = *m_pSettings;
    // This run's --device is not the profile's.
    if (m_bDeviceOverridden)
        m_pSettings->m_strDevice = m_strProfileDevice;
    // Applied after the profile's own device was put back, so a new device from the form lands in
    // the profile. With A in the profile, B from the option and C from the form, C is saved while
    // the run goes on with B.
    for (const SControlValue* pValue : changed)
        CControlForm::Apply(*m_pSettings, *pValue);
    const int bSaved = m_profileGuard.Save(*m_pSettings);
    if (m_bDeviceOverridden) {
        m_strProfileDevice = m_pSettings->m_strDevice;
        m_pSettings->m_strDevice = m_options.strDevice;
    }
    if (!bSaved) {
        *m_pSettings = before;
        strMessage = "cannot save the profile " + m_pSettings->GetProfilePath() + ": " +
                     m_pSettings->GetLastError() + "; nothing was changed";
        ShowStatus("*** ERROR *** Control page (" + strUser + "): " + strMessage);
        return false;
    }
    strMessage = "saved:";
    for (const SControlValue* pValue : changed) {
        ShowStatus("Control page (" + strUser + "): " + pValue->pField->Shown() + " set to " +
                   CControlForm::ShownValue(*pValue));
        // The first field follows after a blank and the others after a comma: two fields shown as
        // Rate and Quality give "saved: Rate, Quality".
        strMessage += (pValue == changed.front() ? " " : ", ") + pValue->pField->Shown();
    }
    // Applied as a reload applies the file.
    std::string reason;
    // The profile is written by now, so the answer stays true whatever becomes of the reload; its
    // outcome goes to the status lines.
    RunCommand(ERemoteCommand::Reload, "Control page (" + strUser + ")", reason);
    return true;
}

void CPictovaApp::InstallControlPage() {
    const CSettings& settings = *m_pSettings;
    if (!settings.m_bControlPage) {
        // Takes the handlers off but keeps m_pControl, so a later reload that switches the page on
        // again finds the same object.
        for (const std::string& path : CControlPage::GetPaths())
            m_pServer->SetPathHandler(path, nullptr);
        for (const std::string& path : CControlPage::PostPaths())
            m_pServer->SetPostHandler(path, nullptr);
        return;
    }
    // Made once per run, and the directory of its files is looked up only then. Without the files
    // the page is still created, with an empty directory, after the error has been shown.
    if (!m_pControl) {
        const std::string strIndex = ShippedDataFile("control/index.html");
        if (strIndex.empty())
            ShowStatus("*** ERROR *** Control page: its files are not installed "
                       "(share/pictova/control)");
        m_pControl = std::make_shared<CControlPage>(*m_pLoop, *this, SystemClock(),
                                                    strIndex.empty() ? std::string()
                                                                     : GetDirectoryPart(strIndex));
    }
    // Set on every call, because the object outlives the settings it was first made for.
    m_pControl->SetProfile(settings.m_strProfileName);
    // Each handler holds a share of the page, so a request under way keeps it alive whatever
    // happens to m_pControl.
    for (const std::string& path : CControlPage::GetPaths())
        m_pServer->SetPathHandler(
            path,
            [page = m_pControl](CWEBSocket& c, const SHandlerRequest& r) { page->ServeGet(c, r); });
    for (const std::string& path : CControlPage::PostPaths())
        m_pServer->SetPostHandler(path,
                                  [page = m_pControl](CWEBSocket& c, const SHandlerRequest& r) {
                                      page->ServePost(c, r);
                                  });
}
