// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebCAM.h"

#include "FileCopier.h"
#include "ImageFormat.h"
#include "Lead.h"
#include "PathUtil.h"
#include "Settings.h"

#include <cstdio>
#include <string>

namespace {

// The camera controls the profile sets; a key it leaves out stays unset.
SCameraControls CameraControlsOf(const CSettings& s) {
    auto value = [](int v) -> std::optional<int32_t> {
        if (v == CSettings::kNotSet)
            return std::nullopt;
        return v;
    };
    auto flag = [](int v) -> std::optional<bool> {
        if (v == CSettings::kNotSet)
            return std::nullopt;
        return v != 0;
    };
    SCameraControls c;
    c.autoExposure = flag(s.m_bAutoExposure);
    c.exposure = value(s.m_nExposure);
    c.autoWhiteBalance = flag(s.m_bAutoWhiteBalance);
    c.whiteBalanceTemperature = value(s.m_nWhiteBalanceTemperature);
    c.gain = value(s.m_nGain);
    c.sharpness = value(s.m_nSharpness);
    c.backlightCompensation = value(s.m_nBacklightCompensation);
    c.powerLineFrequency = value(s.m_nPowerLineFrequency);
    c.autoFocus = flag(s.m_bAutoFocus);
    c.focus = value(s.m_nFocus);
    return c;
}

} // namespace

CWebCAM::CWebCAM(IImageOwner* pOwner, CSettings& settings, IDeviceApi& device, IClock& clock,
                 const std::string& strScratchDir)
    : m_pOwner(pOwner), m_settings(settings), m_device(device), m_clock(clock),
      m_strScratchDir(strScratchDir), m_strGrabFile(Scratch("Pictova.BMP")),
      m_strGifFile(Scratch("Pictova.GIF")), m_strJpegFile(Scratch("Pictova.JPG")),
      m_strPngFile(Scratch("Pictova.PNG")) {
    Open();
}

std::string CWebCAM::Scratch(const std::string& strName) const {
    return m_strScratchDir.empty() ? strName : JoinPath(m_strScratchDir, strName);
}

CWebCAM::~CWebCAM() {
    m_device.Close();
    // The results of remove are ignored because some of these files may never have been written.
    // When the device grabs JPEG, the grab file and m_strJpegFile share one name, and the second
    // removal simply finds nothing.
    for (const std::string* p : {&m_strGrabFile, &m_strGifFile, &m_strJpegFile, &m_strPngFile})
        std::remove(p->c_str());
}

bool CWebCAM::Open() {
    m_bSettingsPending = true;
    if (m_device.Open(0, m_pOwner) != 1)
        return false;
    m_bInitialized = true;
    if (m_device.CanWriteFormat("jpg"))
        m_strGrabFile = m_strJpegFile;
    return true;
}

bool CWebCAM::Grab() {
    if (m_bTestMode)
        return true;
    if (m_bSettingsPending) {
        // Cleared before the attempt and whatever its outcome, so the adjustments are pushed at
        // most once per Open. A device with its own dialogs is left as it is.
        m_bSettingsPending = false;
        if (m_device.HasOwnDialogs() != 1)
            ApplySettings();
    }
    // Size and file are sent before each grab, so a changed image size in the settings takes
    // effect without another ApplySettings.
    m_device.SetGrabSize(m_settings.GetImageWidth(), m_settings.GetImageHeight());
    m_device.SetGrabFile(m_strGrabFile);
    if (m_device.Grab() == 1)
        return true;
    // A failed grab withdraws the previous picture's ready state. A successful one leaves the flag
    // alone, since only StoreImage can set it.
    m_bImageReady = false;
    return false;
}

bool CWebCAM::StoreImage(const std::string& strPath) {
    m_strTargetPath = strPath;
    // A hand-edited profile may hold any number: publishing the grab file
    // under the picture's name would serve a BMP as whatever it claims to be.
    if (m_nFormat < kOutputBmp || m_nFormat > kOutputLast) {
        m_bImageReady = false;
        if (m_pOwner)
            m_pOwner->ShowStatus(
                "*** ERROR *** unknown picture format " + std::to_string(m_nFormat) +
                " (Format (General) must be 0 BMP, 1 GIF, 2 JPEG, 3 PNG, 4 WebP or 5 AVIF); "
                "nothing stored");
        return false;
    }
    // The device still holds the pixels of the BMP it just wrote: taking them
    // from memory spares decoding the file back into the same pixels.
    const IImageOwner::FrameSource frame = [this](CLead& picture) {
        bool bLoaded = false;
        // The pixels are taken while the device is locked; a view hears of
        // the new picture only after that, so it never runs under the lock.
        picture.SetAutoRepaint(false);
        m_device.ReadGrabbedFrame(m_strGrabFile, [&](int32_t w, int32_t h, const uint8_t* rgb) {
            bLoaded = picture.LoadPixels(w, h, rgb) == 0;
        });
        picture.SetAutoRepaint(true);
        if (bLoaded)
            picture.ForceRepaint();
        return bLoaded;
    };
    if (!m_pOwner || !m_pOwner->LoadGrabFile(m_strGrabFile, frame)) {
        m_bImageReady = false;
        return false;
    }
    m_bImageReady = false;

    std::string strSource = m_strGrabFile;
    SSaveFormat format;
    if (GetSaveFormat(m_nFormat, m_settings.m_nImageQuality, format)) {
        const std::string strScratch = Scratch(format.strScratchFile);
        if (!m_pOwner->SaveImage(strScratch, format.nFormat, format.nBits, format.nQuality))
            return false;
        strSource = strScratch;
    }

    CFileCopier copier(m_clock);
    copier.SetRetries(m_settings.m_nFileRetryCount, m_settings.m_nFileRetryCount,
                      static_cast<uint32_t>(m_settings.m_nFileRetrySleepMSEC));
    if (!copier.SafeCopy(m_strTargetPath, strSource)) {
        m_pOwner->ShowStatus("*** ERROR *** copying file from " + strSource + " to " +
                             m_strTargetPath + ": " + copier.GetLastReason());
        return false;
    }
    m_bImageReady = true;
    return true;
}

bool CWebCAM::ApplySettings() {
    const int32_t nResult = m_device.BeginConfig();
    if (nResult == 0)
        return false;
    m_device.SetColorBalance(m_settings.m_nRedValue, m_settings.m_nGreenValue,
                             m_settings.m_nBlueValue);
    m_device.SetContrast(m_settings.m_nContrast);
    m_device.SetBrightness(m_settings.m_nBrightness);
    m_device.SetNegative(m_settings.m_bNegative);
    m_device.SetCameraControls(CameraControlsOf(m_settings));
    m_device.SetParameter(IDeviceApi::kPortParameter, m_settings.m_nSnappyPort);
    m_device.SetParameter(IDeviceApi::kModeParameter, m_settings.m_nSnappyMode);
    m_nCaptureWidth = m_settings.GetImageWidth();
    m_nCaptureHeight = m_settings.GetImageHeight();
    m_device.SetGrabSize(m_nCaptureWidth, m_nCaptureHeight);
    return nResult == 1;
}

void CWebCAM::SetCaptureSize(int nWidth, int nHeight) {
    m_nCaptureWidth = nWidth;
    m_nCaptureHeight = nHeight;
}

void CWebCAM::ShowSizeDialog() {
    m_device.ShowSizeDialog();
    int32_t nWidth = 0, nHeight = 0;
    m_device.GetCurrentSize(&nWidth, &nHeight);
    m_settings.SetImageSize(nWidth, nHeight);
}
