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
    // Expands the external-control codes in place; 1 when the marker occurs.
    virtual int SubstituteParameters(CMainFrame& frame, std::string& strText, char cMarker) = 0;
    // Writes the info file when configured and sets the frame's info file path.
    virtual void WriteInfoFile(CMainFrame& frame) = 0;

    // One HTTP GET without a proxy; the answer is ignored.
    virtual void CallUrl(const std::string& strUrl) = 0;
    // Runs the command line through the shell and waits for its end.
    virtual void RunProgram(const std::string& strCommandLine) = 0;

    // Starts the upload thread; it ends by sending WM_FTPTHREADDONE to the frame.
    virtual void StartUpload(CMainFrame& frame) = 0;
    // Plays the sound file to its end; called on a thread of its own.
    virtual void PlaySoundFile(const std::string& strFile) = 0;

    // The application's web server start and stop (1 when enabled).
    virtual int StartWebServer() = 0;
    virtual int StopWebServer() = 0;

    virtual void Trace(int nLevel, const std::string& strText) = 0;
};
