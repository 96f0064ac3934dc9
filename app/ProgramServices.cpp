#include "ProgramServices.h"

#include "ExternalControl.h"
#include "FtpUpload.h"
#include "FtpView.h"
#include "ImageOperations.h"
#include "MainFrame.h"
#include "Messages.h"
#include "NamePattern.h"
#include "PictovaApp.h"
#include "RasConnection.h"
#include "Settings.h"
#include "SoundPlayer.h"
#include "TraceLog.h"
#include "WebCAM.h"

namespace {

SPatternValues PatternValues(CMainFrame& frame, const CSettings& settings) {
    SPatternValues values;
    values.nCounter = settings.m_nCounter;
    values.nPreviousCounter = settings.m_nPreviousCounter;
    values.nImageWidth = settings.GetImageWidth();
    values.nImageHeight = settings.GetImageHeight();
    values.strOutputPath = frame.GetOutputPath();
    return values;
}

// CWebCAM with the picture steps it asks its owner for.
class CWebCamDevice : public ICaptureDevice {
public:
    CWebCamDevice(CMainFrame& frame, IDeviceApi& camera, int bTestMode)
        : m_ops(
              frame.Settings(), [&frame](const std::string& s) { frame.ShowStatus(s); },
              frame.Clock()),
          m_webcam(&m_ops, frame.Settings(), camera, frame.Clock()) {
        m_webcam.SetTestMode(bTestMode != 0);
    }
    CImageOperations& Operations() { return m_ops; }

    int IsInitialized() override { return m_webcam.IsInitialized(); }
    int HasOwnDialogs() override { return m_webcam.HasOwnDialogs(); }
    int CanGrabOnWorkerThread() override { return m_webcam.CanGrabOnWorkerThread(); }
    std::string GetInterfaceName() override { return m_webcam.GetInterfaceName(); }
    void SetFormat(int nFormat) override { m_webcam.SetFormat(nFormat); }
    int Grab() override { return m_webcam.Grab(); }
    int StoreImage(const std::string& strPath) override {
        m_ops.SetOutputPath(strPath);
        return m_webcam.StoreImage(strPath);
    }
    int IsImageReady() override { return m_webcam.IsImageReady(); }
    int ApplySettings() override { return m_webcam.ApplySettings(); }
    void SetColorBalance(int r, int g, int b) override { m_webcam.SetColorBalance(r, g, b); }
    void SetContrast(int n) override { m_webcam.SetContrast(n); }
    void SetBrightness(int n) override { m_webcam.SetBrightness(n); }
    void SetNegative(int n) override { m_webcam.SetNegative(n); }
    void SetPort(int n) override { m_webcam.SetPort(n); }
    void SetMode(int n) override { m_webcam.SetMode(n); }
    void SetCaptureSize(int w, int h) override { m_webcam.SetCaptureSize(w, h); }

private:
    CImageOperations m_ops;
    CWebCAM m_webcam;
};

} // namespace

// The upload thread's lines and titles, carried to the frame.
class CFrameFtpView : public IFtpView {
public:
    CFrameFtpView(CMainFrame& frame, CPictovaApp& app) : m_frame(frame), m_app(app) {}
    void ShowStatus(const std::string& strText) override { m_frame.ShowStatus(strText); }
    void SetTitle(const std::string& strTitle) override { m_frame.PostTitle(strTitle); }
    void Trace(int nLevel, const std::string& strText) override { m_app.Trace(nLevel, strText); }

private:
    CMainFrame& m_frame;
    CPictovaApp& m_app;
};

CProgramServices::CProgramServices(CPictovaApp& app) : m_app(app) {}

CProgramServices::~CProgramServices() = default;

std::unique_ptr<ICaptureDevice> CProgramServices::CreateCaptureDevice(CMainFrame& frame) {
    CSettings& settings = frame.Settings();
    IDeviceApi& camera = m_app.Device();
    if (!camera.SelectSource(settings.m_strDevice, settings.m_nSkipFrames))
        frame.ShowStatus("Unknown capture source \"" + settings.m_strDevice +
                         "\" (use auto, test, file:PATH or v4l2:/dev/videoN); using auto");
    auto device = std::make_unique<CWebCamDevice>(frame, camera, m_app.IsTestMode());
    m_pImageOps = &device->Operations();
    return device;
}

void CProgramServices::CreateOutputName(CMainFrame& frame) {
    CSettings& settings = frame.Settings();
    int bCounterUsed = 0;
    const std::string strPath =
        BuildOutputName(settings.m_strDirectory, settings.m_strFileName,
                        settings.m_bIncludeExtension, settings.GetFormatExtension(),
                        PatternValues(frame, settings), frame.Clock(), &bCounterUsed);
    frame.SetOutputPath(strPath);
    if (bCounterUsed)
        settings.IncrementCounter(1);
    frame.Trace(3, "CMainFrame::CreateOutputName: output file = " + strPath + "\n");
}

void CProgramServices::WriteInfoFile(CMainFrame& frame) {
    if (!m_pImageOps)
        return;
    m_pImageOps->WriteInfoFile(frame.GetOutputPath(), frame.GetLastFileSize(),
                               frame.GetLastSnapTick(), frame.GetSnapInterval());
    frame.SetInfoFilePath(m_pImageOps->GetInfoFilePath());
    frame.SetThumbnailPath(m_pImageOps->GetThumbnailPath());
}

int CProgramServices::SetUpOfflineImage(CMainFrame& frame) {
    return m_pImageOps ? m_pImageOps->SetUpOfflineImage(frame.GetOutputPath()) : 0;
}

void CProgramServices::DoCaptureControl(CMainFrame& frame, int bPost) {
    const StatusSink status = [&frame](const std::string& line) { frame.ShowStatus(line); };
    if (bPost)
        ::DoPostCaptureControl(frame.JobSettings(), PatternValues(frame, frame.JobSettings()),
                               frame.Clock(), status);
    else
        ::DoPreCaptureControl(frame.JobSettings(), PatternValues(frame, frame.JobSettings()),
                              frame.Clock(), status);
}

void CProgramServices::StartUpload(CMainFrame& frame) {
    // One connection and one view for every upload of the frame.
    if (!m_pRas)
        m_pRas = std::make_unique<CRASConnection>(frame.Clock(), m_app.DialUp());
    if (!m_pFtpView)
        m_pFtpView = std::make_unique<CFrameFtpView>(frame, m_app);
    CFtpJob job;
    job.m_pOwnSettings = std::make_shared<const CSettings>(frame.Settings());
    job.m_pSettings = job.m_pOwnSettings.get();
    job.m_strOutputPath = frame.GetOutputPath();
    job.m_strInfoFilePath = frame.GetInfoFilePath();
    job.m_strThumbnailPath = frame.GetThumbnailPath();
    job.m_pView = m_pFtpView.get();
    job.m_pClock = &frame.Clock();
    m_pRas->SetEntryName(job.m_pSettings->m_strRasEntryName);
    job.m_pRas = m_pRas.get();
    CMainFrame* pFrame = &frame;
    job.m_fnDone = [pFrame] { pFrame->SendMessage(WM_FTPTHREADDONE); };
    frame.Loop().StartThread([job]() mutable { FtpThreadProc(job); });
}

void CProgramServices::PlaySoundFile(const std::string& strFile) {
    PlaySoundFileToEnd(strFile);
}

int CProgramServices::StartWebServer() {
    return m_app.StartWebServer();
}

int CProgramServices::StopWebServer() {
    return m_app.StopWebServer();
}

void CProgramServices::Trace(int nLevel, const std::string& strText) {
    m_app.Trace(nLevel, strText);
}
