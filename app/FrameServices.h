// The pieces of the other folders that the main window calls during a
// capture: naming, the info file, the device object, external calls, the
// upload thread, sound, the web server and the trace log. CProgramServices
// wires the real ones; tests record the calls.
#pragma once

#include "CaptureDevice.h"

#include <memory>
#include <string>

class CMainFrame;

class IFrameServices {
public:
    virtual ~IFrameServices() = default;

    // The capture device object, owned by the frame from then on.
    virtual std::unique_ptr<ICaptureDevice> CreateCaptureDevice(CMainFrame& frame) = 0;
    // Sets the frame's output path; advances the counter when the pattern uses it.
    virtual void CreateOutputName(CMainFrame& frame) = 0;
    // Writes the info file when configured and sets the frame's info file
    // and thumbnail paths of the capture just completed.
    virtual void WriteInfoFile(CMainFrame& frame) = 0;
    // Copies the offline picture to the frame's output path, with its status
    // lines; 0 when the offline picture is missing.
    virtual int SetUpOfflineImage(CMainFrame& frame) = 0;

    // The URL call and the program run before (bPost 0) or after a capture,
    // each announced by its status line, as the settings ask; blocks until
    // both are done.
    virtual void DoCaptureControl(CMainFrame& frame, int bPost) = 0;

    // Starts the upload thread; it ends by sending WM_FTPTHREADDONE to the frame.
    virtual void StartUpload(CMainFrame& frame) = 0;
    // Plays the sound file to its end; called on a thread of its own.
    virtual void PlaySoundFile(const std::string& strFile) = 0;

    // The application's web server start and stop (1 when enabled).
    virtual int StartWebServer() = 0;
    virtual int StopWebServer() = 0;

    virtual void Trace(int nLevel, const std::string& strText) = 0;
};
