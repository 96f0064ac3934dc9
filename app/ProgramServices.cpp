#include "ProgramServices.h"

#include "HttpRequest.h"
#include "MainFrame.h"
#include "Messages.h"
#include "NamePattern.h"
#include "PictovaApp.h"
#include "Settings.h"
#include "TraceLog.h"

#include <cerrno>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

SPatternValues PatternValues(CMainFrame& frame) {
    CSettings& settings = frame.Settings();
    SPatternValues values;
    values.nCounter = settings.m_nCounter;
    values.nPreviousCounter = settings.m_nPreviousCounter;
    values.nImageWidth = settings.GetImageWidth();
    values.nImageHeight = settings.GetImageHeight();
    values.strOutputPath = frame.GetOutputPath();
    return values;
}

// Stands in for the capture device object while imaging/ has none: never
// ready, so Start and Snap stay disabled.
class CUnavailableDevice : public ICaptureDevice {
public:
    int IsInitialized() override { return 0; }
    int HasOwnDialogs() override { return 0; }
    int CanGrabOnWorkerThread() override { return 1; }
    std::string GetInterfaceName() override { return "no capture device object in this build"; }
    void SetFormat(int) override {}
    int Grab() override { return 0; }
    int StoreImage(const std::string&) override { return 0; }
    int IsImageReady() override { return 0; }
    int ApplySettings() override { return 0; }
    void SetColorBalance(int, int, int) override {}
    void SetContrast(int) override {}
    void SetBrightness(int) override {}
    void SetNegative(int) override {}
    void SetPort(int) override {}
    void SetMode(int) override {}
    void SetCaptureSize(int, int) override {}
};

} // namespace

int RunShellCommand(const std::string& strCommandLine) {
    const char* argv[] = {"/bin/sh", "-c", strCommandLine.c_str(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
        return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void CProgramServices::ReportMissingOnce(std::atomic<bool>& flag, const std::string& strLine) {
    if (!flag.exchange(true))
        m_app.ShowStatus(strLine);
}

std::unique_ptr<ICaptureDevice> CProgramServices::CreateCaptureDevice(CMainFrame&) {
    m_app.ShowStatus("No capture device object in this build: captures are disabled");
    return std::make_unique<CUnavailableDevice>();
}

void CProgramServices::CreateOutputName(CMainFrame& frame) {
    CSettings& settings = frame.Settings();
    int bCounterUsed = 0;
    const std::string strPath = BuildOutputName(
        settings.m_strDirectory, settings.m_strFileName, settings.m_bIncludeExtension,
        settings.GetFormatExtension(), PatternValues(frame), frame.Clock(), &bCounterUsed);
    frame.SetOutputPath(strPath);
    if (bCounterUsed)
        settings.IncrementCounter(1);
    frame.Trace(3, "CMainFrame::CreateOutputName: output file = " + strPath + "\n");
}

int CProgramServices::SubstituteParameters(CMainFrame& frame, std::string& strText, char cMarker) {
    return ::SubstituteParameters(strText, cMarker, PatternValues(frame), frame.Clock());
}

void CProgramServices::WriteInfoFile(CMainFrame& frame) {
    if (frame.Settings().m_bWriteInfoFile)
        ReportMissingOnce(m_bInfoFileReported, "Info file writing is not in this build");
}

void CProgramServices::CallUrl(const std::string& strUrl) {
    CHttpRequest request;
    request.Get(strUrl, 0, {});
}

void CProgramServices::RunProgram(const std::string& strCommandLine) {
    RunShellCommand(strCommandLine);
}

void CProgramServices::StartUpload(CMainFrame& frame) {
    ReportMissingOnce(m_bUploadReported, "FTP upload is not in this build");
    // Until the upload lands the thread only reports its end, so the busy
    // flag works as it will with real uploads.
    CMainFrame* pFrame = &frame;
    m_app.Loop()->StartThread([pFrame] { pFrame->SendMessage(WM_FTPTHREADDONE); });
}

void CProgramServices::PlaySoundFile(const std::string&) {}

int CProgramServices::StartWebServer() {
    return m_app.StartWebServer();
}

int CProgramServices::StopWebServer() {
    return m_app.StopWebServer();
}

void CProgramServices::Trace(int nLevel, const std::string& strText) {
    m_app.Trace(nLevel, strText);
}
