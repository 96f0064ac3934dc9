// SPDX-License-Identifier: GPL-3.0-or-later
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
    std::unique_ptr<ICaptureDevice> CreateCaptureDevice(CSettings&, const SFrameHooks&) override {
        return std::make_unique<CNullCaptureDevice>();
    }
    SCaptureRecord CreateOutputName(CSettings&, const SCaptureRecord& record,
                                    const SFrameHooks&) override {
        SCaptureRecord named = record;
        named.strOutputPath = m_strOutputPath;
        return named;
    }
    SCaptureRecord WriteInfoFile(const SCaptureRecord& record) override { return record; }
    int SetUpOfflineImage(const SCaptureRecord&) override { return 0; }
    void DoCaptureControl(const CSettings&, const SCaptureRecord&, int,
                          const SFrameHooks&) override {}
    void StartUpload(const CSettings&, const SCaptureRecord&, const SFrameHooks&) override {}
    void PlaySoundFile(const std::string&) override {}
    int StartWebServer() override { return 0; }
    int StopWebServer() override { return 0; }
    void Trace(int, const std::string&) override {}

    std::string m_strOutputPath;
};
