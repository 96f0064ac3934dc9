// SPDX-License-Identifier: GPL-3.0-or-later
// The pieces of the other folders that the main window calls during a
// capture: naming, the info file, the device object, external calls, the
// upload thread, sound, the web server and the trace log. They work on a
// capture record and the settings they are handed, never on the window.
// CProgramServices wires the real ones; tests record the calls.
#pragma once

#include "CaptureDevice.h"
#include "CaptureOutcome.h"
#include "CaptureRecord.h"

#include <functional>
#include <memory>
#include <string>

class CSettings;
class IClock;
class IFrameLoop;

// The window's side of a call: its clock and loop, and where lines, title
// changes and the upload's end go. Each function may be called from any
// thread and returns at once: the window posts it to the UI thread.
struct SFrameHooks {
    IClock& clock;
    IFrameLoop& loop;
    std::function<void(const std::string&)> status;
    std::function<void(const std::string&)> title;
    // Whether the upload sent every file.
    std::function<void(bool bSent)> uploadDone;
};

class IFrameServices {
public:
    virtual ~IFrameServices() = default;

    // The capture device object, owned by the frame from then on. It keeps
    // the settings (the live ones: its size dialog writes the image size).
    virtual std::unique_ptr<ICaptureDevice> CreateCaptureDevice(CSettings& settings,
                                                                const SFrameHooks& frame) = 0;
    // The record with the next output path; advances the counter in settings
    // when the pattern uses it. Called on the UI thread.
    virtual SCaptureRecord CreateOutputName(CSettings& settings, const SCaptureRecord& record,
                                            const SFrameHooks& frame) = 0;
    // Writes the info file when configured; the record with the info file
    // and thumbnail paths of the capture just completed.
    virtual SCaptureRecord WriteInfoFile(const SCaptureRecord& record) = 0;
    // Copies the offline picture to the record's output path, with its
    // status lines; 0 when the offline picture is missing.
    virtual int SetUpOfflineImage(const SCaptureRecord& record) = 0;

    // The URL call and the program run before (bPost 0) or after a capture,
    // each announced by its status line, as the settings ask; blocks until
    // both are done.
    virtual void DoCaptureControl(const CSettings& settings, const SCaptureRecord& record,
                                  int bPost, const SFrameHooks& frame) = 0;

    // Starts the upload of the record's files on a thread of its own, with
    // a copy of settings taken here; it ends by calling frame.uploadDone.
    virtual void StartUpload(const CSettings& settings, const SCaptureRecord& record,
                             const SFrameHooks& frame) = 0;
    // Ends every upload running or started from now on at once (the program
    // is stopping); each still calls frame.uploadDone.
    virtual void CancelUploads() {}
    // Plays the sound file to its end; called on a thread of its own.
    virtual void PlaySoundFile(const std::string& strFile) = 0;

    // The application's web server start and stop (1 when enabled).
    virtual int StartWebServer() = 0;
    virtual int StopWebServer() = 0;

    virtual void Trace(int nLevel, const std::string& strText) = 0;

    // Told on the UI thread when a capture completes, and when the upload
    // it started ends.
    virtual void NoteCapture(const SCaptureOutcome& outcome) { (void)outcome; }
    virtual void NoteUploadDone(bool bSent) { (void)bSent; }
};
