// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's picture steps: loading each grabbed frame (with its
// caption), saving it in the output format (grey when asked) and the
// thumbnail that follows, the info file and the offline picture. It owns the
// two image windows: the visible one that holds each capture, and the hidden
// one the thumbnail is made in.
//
// LoadImage, SaveImage and CreateThumbnail run on the capture job's thread;
// the rest on the UI thread. The image windows are safe to use from both.
#pragma once

#include "Clock.h"
#include "ImageOwner.h"
#include "ImageWindow.h"
#include "NamePattern.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class CSettings;

// The caption style the settings give, for the configured picture size.
SCaptionStyle CaptionStyleOf(const CSettings& settings);

class CImageOperations : public IImageOwner {
public:
    using StatusSink = std::function<void(const std::string&)>;

    CImageOperations(CSettings& settings, StatusSink status, IClock& clock = SystemClock());

    void ShowStatus(const std::string& strText) override;
    int LoadImage(const std::string& strPath) override;
    int LoadGrabFile(const std::string& strPath, const FrameSource& frame) override;
    int SaveImage(const std::string& strPath, int nFormat, int nBits, int nQuality) override;

    // Makes the thumbnail from the picture file just saved: loaded into the
    // hidden window, stretched to Width by Height (Thumbnails) and saved with
    // the same format, bits and quality under the thumbnail name. Always 1;
    // a thumbnail that cannot be made is skipped.
    int CreateThumbnail(const std::string& strPath, int nFormat, int nBits, int nQuality);

    // When Write Info File (Naming) is set: writes the info line for the
    // picture at strOutputPath. Returns 1 when written; the path used is
    // kept in GetInfoFilePath() either way.
    int WriteInfoFile(const std::string& strOutputPath, int nLastFileSize, uint32_t dwLastSnapTick,
                      int nSnapInterval);

    // Copies the offline picture byte for byte to strOutputPath (built by
    // the caller's output name step, counter stepped), replacing it in one
    // step. Returns 1 when the caller should go on as after a capture, 0
    // when the offline picture is missing.
    int SetUpOfflineImage(const std::string& strOutputPath);

    // The current capture's output path, for the %F, %E and %Z codes of
    // captions and thumbnail names.
    void SetOutputPath(const std::string& strOutputPath);

    const std::string& GetThumbnailPath() const { return m_strThumbnailPath; }
    // The extra web copies (Extra Formats (WEB Server)) the last SaveImage
    // wrote beside its file, from the same pixels: "Pictova.WEBP", ...
    const std::vector<std::string>& GetExtraCopies() const { return m_extraCopies; }
    const std::string& GetInfoFilePath() const { return m_strInfoFilePath; }

    // Drops the pictures the image windows hold once a capture is done with
    // them; the next load allocates again.
    void ReleasePictures();

    // The image windows, created on first use.
    CImageWindow& GetImageWindow();
    CImageWindow& GetThumbnailWindow();

private:
    SPatternValues MakePatternValues() const;
    // After the picture is saved at strPath in control format nFormat.
    void SaveExtraCopies(const std::string& strPath, int nFormat);

    CSettings& m_settings;
    StatusSink m_status;
    IClock& m_clock;
    std::mutex m_windowMutex;
    std::unique_ptr<CImageWindow> m_pImageWindow;
    std::unique_ptr<CImageWindow> m_pThumbnailWindow;
    std::string m_strOutputPath;
    std::string m_strThumbnailPath;
    std::string m_strInfoFilePath;
    std::vector<std::string> m_extraCopies;
    // A bad Extra Formats text, or a copy that fails, is said once.
    std::string m_strReportedFormats;
    bool m_bExtraCopyFailing = false;
};
