// Frame services that do nothing: the device is a null capture device and
// every capture is named m_strOutputPath. A test overrides what it watches.
#pragma once

#include "FrameServices.h"
#include "MainFrame.h"
#include "NullCaptureDevice.h"

#include <memory>
#include <string>

class CNullFrameServices : public IFrameServices {
public:
    std::unique_ptr<ICaptureDevice> CreateCaptureDevice(CMainFrame&) override {
        return std::make_unique<CNullCaptureDevice>();
    }
    void CreateOutputName(CMainFrame& frame) override { frame.SetOutputPath(m_strOutputPath); }
    void WriteInfoFile(CMainFrame&) override {}
    int SetUpOfflineImage(CMainFrame&) override { return 0; }
    void DoCaptureControl(CMainFrame&, int) override {}
    void StartUpload(CMainFrame&) override {}
    void PlaySoundFile(const std::string&) override {}
    int StartWebServer() override { return 0; }
    int StopWebServer() override { return 0; }
    void Trace(int, const std::string&) override {}

    std::string m_strOutputPath;
};
