// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own wiring of the pieces the main window calls: the capture
// device object with its picture steps, the name patterns, the external
// control, the upload thread with the dial-up connection, the trace log and
// the application's web server.
#pragma once

#include "FrameServices.h"

#include <atomic>
#include <memory>

class CPictovaApp;
class CImageOperations;
class CRASConnection;
class CFrameFtpView;

class CProgramServices : public IFrameServices {
public:
    explicit CProgramServices(CPictovaApp& app);
    ~CProgramServices() override;

    std::unique_ptr<ICaptureDevice> CreateCaptureDevice(CSettings& settings,
                                                        const SFrameHooks& frame) override;
    SCaptureRecord CreateOutputName(CSettings& settings, const SCaptureRecord& record,
                                    const SFrameHooks& frame) override;
    SCaptureRecord WriteInfoFile(const SCaptureRecord& record) override;
    int SetUpOfflineImage(const SCaptureRecord& record) override;
    void DoCaptureControl(const CSettings& settings, const SCaptureRecord& record, int bPost,
                          const SFrameHooks& frame) override;
    void StartUpload(const CSettings& settings, const SCaptureRecord& record,
                     const SFrameHooks& frame) override;
    void CancelUploads() override;
    void PlaySoundFile(const std::string& strFile) override;
    int StartWebServer() override;
    int StopWebServer() override;
    void Trace(int nLevel, const std::string& strText) override;
    void NoteCapture(const SCaptureOutcome& outcome) override;
    void NoteUploadDone(bool bSent) override;

private:
    CPictovaApp& m_app;
    // Owned by the capture device object the frame holds; lives as long.
    CImageOperations* m_pImageOps = nullptr;
    std::unique_ptr<CRASConnection> m_pRas;
    std::unique_ptr<CFrameFtpView> m_pFtpView;
    // Shared with every upload job; set once the program stops.
    std::shared_ptr<std::atomic<bool>> m_pCancelUploads =
        std::make_shared<std::atomic<bool>>(false);
};
