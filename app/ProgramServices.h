// The program's own wiring of the pieces the main window calls: the name
// patterns, the HTTP helper, the shell, the upload thread, the trace log and
// the application's web server. Pieces another folder does not provide yet
// are stood in for here, each with one status line that says so.
#pragma once

#include "FrameServices.h"

#include <atomic>

class CPictovaApp;

class CProgramServices : public IFrameServices {
public:
    explicit CProgramServices(CPictovaApp& app) : m_app(app) {}

    std::unique_ptr<ICaptureDevice> CreateCaptureDevice(CMainFrame& frame) override;
    void CreateOutputName(CMainFrame& frame) override;
    int SubstituteParameters(CMainFrame& frame, std::string& strText, char cMarker) override;
    void WriteInfoFile(CMainFrame& frame) override;
    void CallUrl(const std::string& strUrl) override;
    void RunProgram(const std::string& strCommandLine) override;
    void StartUpload(CMainFrame& frame) override;
    void PlaySoundFile(const std::string& strFile) override;
    int StartWebServer() override;
    int StopWebServer() override;
    void Trace(int nLevel, const std::string& strText) override;

private:
    // A missing piece is reported once per run, not on every capture.
    void ReportMissingOnce(std::atomic<bool>& flag, const std::string& strLine);

    CPictovaApp& m_app;
    std::atomic<bool> m_bInfoFileReported{false};
    std::atomic<bool> m_bUploadReported{false};
};

// Runs strCommandLine with /bin/sh -c and waits for it; the exit status is
// returned (-1 when the shell could not be started).
int RunShellCommand(const std::string& strCommandLine);
