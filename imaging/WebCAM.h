// SPDX-License-Identifier: GPL-3.0-or-later
// The capture steps over the camera: opens the device, pushes the picture
// adjustments of the settings to it, grabs a frame into a scratch file in its
// scratch directory and turns that file into the output picture (caption,
// format, grey, thumbnail) copied into place with retries. Every other
// camera operation is asked of the device itself (Device()).
//
// Grab, StoreImage and ApplySettings (from Grab) run on the capture job's
// thread, everything else on the UI thread; the main window runs one capture
// job at a time. IsImageReady may be read from any thread.
#pragma once

#include "Clock.h"
#include "DeviceApi.h"
#include "ImageOwner.h"

#include <atomic>
#include <string>

class CSettings;

class CWebCAM {
public:
    // Opens the device at once (see Open). pOwner gets the picture steps and
    // the status lines and is handed to the device as its owner window. The
    // grab and save files (Pictova.BMP or .JPG, Pictova.GIF, .JPG, .PNG) go
    // into strScratchDir, an existing directory; empty: the current one.
    CWebCAM(IImageOwner* pOwner, CSettings& settings, IDeviceApi& device,
            IClock& clock = SystemClock(), const std::string& strScratchDir = {});
    // Closes the device and deletes the grab file and the scratch files.
    ~CWebCAM();
    CWebCAM(const CWebCAM&) = delete;
    CWebCAM& operator=(const CWebCAM&) = delete;

    // Marks the adjustments pending for the first grab and opens the device;
    // true when it opened.
    bool Open();
    bool IsInitialized() const { return m_bInitialized; }
    IDeviceApi& Device() { return m_device; }

    // Runs without asking the device for frames: Grab succeeds at once.
    void SetTestMode(bool bTestMode) { m_bTestMode = bTestMode; }

    // Output format code (0 BMP, 1 GIF, 2 JPEG, 3 PNG) of the next store.
    void SetFormat(int nFormat) { m_nFormat = nFormat; }
    bool Grab();
    // Makes the output picture at strPath from the grab file; the result is
    // also left in IsImageReady().
    bool StoreImage(const std::string& strPath);
    bool IsImageReady() const { return m_bImageReady.load(); }

    // Pushes every adjustment and the capture size; true only when the device
    // took them all.
    bool ApplySettings();
    void SetCaptureSize(int nWidth, int nHeight);
    // The device's own size dialog; the size it ends with becomes Image
    // Width and Image Height (General).
    void ShowSizeDialog();

    const std::string& GetGrabFile() const { return m_strGrabFile; }
    const std::string& GetTargetPath() const { return m_strTargetPath; }
    int GetCaptureWidth() const { return m_nCaptureWidth; }
    int GetCaptureHeight() const { return m_nCaptureHeight; }

private:
    // A scratch file's name in the scratch directory.
    std::string Scratch(const std::string& strName) const;

    IImageOwner* m_pOwner;
    CSettings& m_settings;
    IDeviceApi& m_device;
    IClock& m_clock;
    std::string m_strTargetPath;
    std::string m_strScratchDir;
    std::string m_strGrabFile;
    std::string m_strGifFile;
    std::string m_strJpegFile;
    std::string m_strPngFile;
    bool m_bInitialized = false;
    bool m_bSettingsPending = false;
    bool m_bTestMode = false;
    std::atomic<bool> m_bImageReady{false};
    int m_nFormat = -1;
    int m_nCaptureWidth = 0;
    int m_nCaptureHeight = 0;
};
