// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProgramServices.h"

#include "CameraLines.h"
#include "CameraUrl.h"
#include "ExternalControl.h"
#include "FrameLoop.h"
#include "FtpUpload.h"
#include "FtpView.h"
#include "ImageOperations.h"
#include "NamePattern.h"
#include "PictovaApp.h"
#include "RasConnection.h"
#include "Settings.h"
#include "SoundPlayer.h"
#include "TraceLog.h"
#include "WebCAM.h"

namespace {

SPatternValues PatternValues(const SCaptureRecord& record) {
    SPatternValues values;
    values.nCounter = record.nCounter;
    values.nPreviousCounter = record.nPreviousCounter;
    values.nImageWidth = record.nImageWidth;
    values.nImageHeight = record.nImageHeight;
    values.strOutputPath = record.strOutputPath;
    return values;
}

// CWebCAM with the picture steps it asks its owner for. The camera's lines
// go to the frame while it lives, then back to the application.
class CWebCamDevice : public ICaptureDevice {
public:
    CWebCamDevice(CSettings& settings, const SFrameHooks& frame, IDeviceApi& camera, int bTestMode,
                  IDeviceApi::StatusCallback restoreLines, const std::string& strScratchDir)
        : m_lines(camera, frame.status, std::move(restoreLines)),
          m_ops(settings, frame.status, frame.clock),
          m_webcam(&m_ops, settings, camera, frame.clock, strScratchDir) {
        m_webcam.SetTestMode(bTestMode != 0);
    }
    CImageOperations& Operations() { return m_ops; }

    IDeviceApi& Camera() override { return m_webcam.Device(); }
    int IsInitialized() override { return m_webcam.IsInitialized(); }
    int Reopen() override {
        m_lines.SetHideRepeats(true);
        const bool bOpen = m_webcam.Open();
        m_lines.SetHideRepeats(!bOpen);
        return bOpen ? 1 : 0;
    }
    std::string LastCameraLine() override { return m_lines.LastLine(); }
    void SetFormat(int nFormat) override { m_webcam.SetFormat(nFormat); }
    int Grab() override { return m_webcam.Grab(); }
    int StoreImage(const std::string& strPath) override {
        m_ops.SetOutputPath(strPath);
        return m_webcam.StoreImage(strPath);
    }
    int IsImageReady() override { return m_webcam.IsImageReady(); }
    bool CopyStoredPicture(int& nWidth, int& nHeight, std::vector<uint8_t>& rgb) override {
        return m_ops.GetImageWindow().Lead().CopyPixels(nWidth, nHeight, rgb);
    }
    void ReleaseStoredPicture() override {
        m_ops.ReleasePictures();
        m_webcam.Device().ReleaseLastFrame();
    }
    int ApplySettings() override { return m_webcam.ApplySettings(); }
    void SetCaptureSize(int w, int h) override { m_webcam.SetCaptureSize(w, h); }

private:
    CCameraLines m_lines;
    // Declared before m_webcam, which is given its address: members are built in this order and
    // destroyed in reverse, so the pointer holds for the whole life of m_webcam.
    CImageOperations m_ops;
    CWebCAM m_webcam;
};

} // namespace

// The upload thread's lines and titles, carried to the frame.
class CFrameFtpView : public IFtpView {
public:
    CFrameFtpView(const SFrameHooks& frame, CPictovaApp& app)
        : m_status(frame.status), m_title(frame.title), m_app(app) {}
    void ShowStatus(const std::string& strText) override { m_status(strText); }
    void SetTitle(const std::string& strTitle) override { m_title(strTitle); }
    void Trace(int nLevel, const std::string& strText) override { m_app.Trace(nLevel, strText); }

private:
    // The hooks are copied as functions, so the view does not depend on the SFrameHooks object it
    // was made from. The application is only referenced and must outlive it.
    std::function<void(const std::string&)> m_status;
    std::function<void(const std::string&)> m_title;
    CPictovaApp& m_app;
};

CProgramServices::CProgramServices(CPictovaApp& app) : m_app(app) {}

// Defined here rather than in the header, where CRASConnection and CFrameFtpView are only
// declared; deleting them through unique_ptr needs the full types.
CProgramServices::~CProgramServices() = default;

std::unique_ptr<ICaptureDevice> CProgramServices::CreateCaptureDevice(CSettings& settings,
                                                                      const SFrameHooks& frame) {
    IDeviceApi& camera = m_app.Device();
    if (settings.IsCameraPasswordUnopened())
        frame.status("Camera: the stored password (Pwd, IMAGE) cannot be opened (" +
                     settings.GetCameraPasswordError() + "); enter it again");
    camera.SetNetworkCamera(
        {settings.m_strCameraUser, settings.m_strCameraPassword, settings.GetSnapInterval()});
    if (!camera.SelectSource(settings.m_strDevice, settings.m_nSkipFrames))
        frame.status("Unknown capture source \"" + CCameraUrl::ShownText(settings.m_strDevice) +
                     "\" (use one of " +
                     kDeviceSpecForms + "); using auto");
    // The camera opens at the size the grabs ask for: opening at its own
    // default would stream, skip frames and start over at the profile's size.
    camera.SetGrabSize(settings.GetImageWidth(), settings.GetImageHeight());
    auto device = std::make_unique<CWebCamDevice>(settings, frame, camera, m_app.IsTestMode(),
                                                  m_app.DeviceStatusCallback(), m_app.ScratchDir());
    m_pImageOps = &device->Operations();
    return device;
}

SCaptureRecord CProgramServices::CreateOutputName(CSettings& settings, const SCaptureRecord& record,
                                                  const SFrameHooks& frame) {
    int bCounterUsed = 0;
    SCaptureRecord named = record;
    // The name is built from the counter in the record, not from the one in the settings. The
    // settings' counter is advanced afterwards, once, and only when the pattern used it: a record
    // with counter 7 is named with 7 and is returned with 7 still in it.
    named.strOutputPath = BuildOutputName(
        settings.m_strDirectory, settings.m_strFileName, settings.m_bIncludeExtension,
        settings.GetFormatExtension(), PatternValues(record), frame.clock, &bCounterUsed);
    if (bCounterUsed)
        settings.IncrementCounter(1);
    Trace(3, "CMainFrame::CreateOutputName: output file = " + named.strOutputPath + "\n");
    return named;
}

SCaptureRecord CProgramServices::WriteInfoFile(const SCaptureRecord& record) {
    if (!m_pImageOps)
        return record;
    m_pImageOps->WriteInfoFile(record.strOutputPath, record.nFileSize, record.dwSnapTick,
                               record.nIntervalSeconds);
    SCaptureRecord written = record;
    written.strInfoFilePath = m_pImageOps->GetInfoFilePath();
    written.strThumbnailPath = m_pImageOps->GetThumbnailPath();
    written.extraCopies = m_pImageOps->GetExtraCopies();
    return written;
}

int CProgramServices::SetUpOfflineImage(const SCaptureRecord& record) {
    return m_pImageOps ? m_pImageOps->SetUpOfflineImage(record.strOutputPath) : 0;
}

void CProgramServices::DoCaptureControl(const CSettings& settings, const SCaptureRecord& record,
                                        int bPost, const SFrameHooks& frame) {
    // Both branches get the same arguments; bPost alone decides whether the step before or after
    // the capture runs.
    if (bPost)
        ::DoPostCaptureControl(settings, PatternValues(record), frame.clock, frame.status);
    else
        ::DoPreCaptureControl(settings, PatternValues(record), frame.clock, frame.status);
}

void CProgramServices::StartUpload(const CSettings& settings, const SCaptureRecord& record,
                                   const SFrameHooks& frame) {
    // One connection and one view for every upload of the frame.
    if (!m_pRas)
        m_pRas = std::make_unique<CRASConnection>(frame.clock, m_app.DialUp());
    if (!m_pFtpView)
        m_pFtpView = std::make_unique<CFrameFtpView>(frame, m_app);
    CFtpJob job;
    job.m_pOwnSettings = std::make_shared<const CSettings>(settings);
    job.m_pSettings = job.m_pOwnSettings.get();
    job.m_strOutputPath = record.strOutputPath;
    job.m_strInfoFilePath = record.strInfoFilePath;
    job.m_strThumbnailPath = record.strThumbnailPath;
    job.m_pView = m_pFtpView.get();
    job.m_pClock = &frame.clock;
    m_pRas->SetEntryName(job.m_pSettings->m_strRasEntryName);
    job.m_pRas = m_pRas.get();
    job.m_fnDone = frame.uploadDone;
    job.m_options.m_limits.pCancel = m_pCancelUploads;
    frame.loop.StartThread([job]() mutable { FtpThreadProc(job); });
}

void CProgramServices::CancelUploads() {
    m_pCancelUploads->store(true);
}

void CProgramServices::PlaySoundFile(const std::string& strFile) {
    PlaySoundFileToEnd(strFile);
}

int CProgramServices::StartWebServer() {
    // The application owns the server and its state, so the frame's request is only passed on,
    // with 0 meaning that it was not touched.
    return m_app.StartWebServer();
}

int CProgramServices::StopWebServer() {
    return m_app.StopWebServer();
}

void CProgramServices::Trace(int nLevel, const std::string& strText) {
    m_app.Trace(nLevel, strText);
}

void CProgramServices::NoteCapture(const SCaptureOutcome& outcome) {
    m_app.NoteCapture(outcome);
}

void CProgramServices::NoteUploadDone(bool bSent) {
    m_app.NoteUploadDone(bSent);
}
