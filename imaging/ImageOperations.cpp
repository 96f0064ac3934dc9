// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageOperations.h"

#include "AtomicFile.h"
#include "FileCopier.h"
#include "ImageFormat.h"
#include "InfoFileRecord.h"
#include "NamePattern.h"
#include "PathUtil.h"
#include "Settings.h"

#include <sys/stat.h>

namespace {

// Anything stat can reach counts, a directory included, so a true answer does not mean that the
// path holds a picture. A path that cannot be looked up counts as missing.
bool FileExists(const std::string& strPath) {
    struct stat st {};
    return ::stat(strPath.c_str(), &st) == 0;
}

} // namespace

SCaptionStyle CaptionStyleOf(const CSettings& settings) {
    SCaptionStyle style;
    style.strFontName = settings.m_strCaptionFontName;
    style.nFontSize = settings.m_nCaptionFontSize;
    style.crFontColor = settings.m_crCaptionFontColor;
    style.bDrawBackground = settings.m_bCaptionDrawBackground;
    style.crBackgroundColor = settings.m_crCaptionBackgroundColor;
    style.nOrientation = settings.m_nCaptionOrientation;
    style.nOffset = settings.m_nCaptionOffset;
    style.nImageWidth = settings.GetImageWidth();
    style.nImageHeight = settings.GetImageHeight();
    return style;
}

CImageOperations::CImageOperations(CSettings& settings, StatusSink status, IClock& clock)
    : m_settings(settings), m_status(std::move(status)), m_clock(clock) {}

// LoadGrabFile and SaveImage come here from the capture thread, so the sink has to cope with calls
// from there as well as from the UI thread. An empty sink drops the text.
void CImageOperations::ShowStatus(const std::string& strText) {
    if (m_status)
        m_status(strText);
}

void CImageOperations::SetOutputPath(const std::string& strOutputPath) {
    m_strOutputPath = strOutputPath;
}

// The path is whatever SetOutputPath stored last, so it has to be set before the capture is loaded
// and saved; otherwise the caption and the thumbnail name expand with the previous capture's path.
SPatternValues CImageOperations::MakePatternValues() const {
    SPatternValues values;
    values.nCounter = m_settings.m_nCounter;
    values.nPreviousCounter = m_settings.m_nPreviousCounter;
    values.nImageWidth = m_settings.GetImageWidth();
    values.nImageHeight = m_settings.GetImageHeight();
    values.strOutputPath = m_strOutputPath;
    return values;
}

// The mutex covers the creation, since either thread may be the first to ask. The reference can be
// used after the lock is gone because the window, once made, lives as long as this object.
CImageWindow& CImageOperations::GetImageWindow() {
    std::lock_guard lock(m_windowMutex);
    if (!m_pImageWindow) {
        m_pImageWindow = std::make_unique<CImageWindow>();
        m_pImageWindow->SetFillWindow(true);
        // Its saves are the store's scratch files, which the safe copy
        // flushes; the thumbnail window writes final files and keeps the
        // plain rename.
        m_pImageWindow->Lead().SetScratchSaves(true);
    }
    return *m_pImageWindow;
}

CImageWindow& CImageOperations::GetThumbnailWindow() {
    std::lock_guard lock(m_windowMutex);
    if (!m_pThumbnailWindow) {
        m_pThumbnailWindow = std::make_unique<CImageWindow>();
        m_pThumbnailWindow->SetFillWindow(true);
    }
    return *m_pThumbnailWindow;
}

// Uses the pointers directly: the getters would lock m_windowMutex a second time and would create
// windows just to empty them.
void CImageOperations::ReleasePictures() {
    std::lock_guard lock(m_windowMutex);
    for (CImageWindow* window : {m_pImageWindow.get(), m_pThumbnailWindow.get()})
        if (window)
            window->Lead().Unload();
}

int CImageOperations::LoadImage(const std::string& strPath) {
    return LoadGrabFile(strPath, nullptr);
}

int CImageOperations::LoadGrabFile(const std::string& strPath, const FrameSource& frame) {
    // Checked even when the frame could come from memory, so that a missing file gives the same
    // status line and result on both paths.
    if (!FileExists(strPath)) {
        ShowStatus("Error: the file " + strPath + " doesn't exist");
        return 0;
    }
    CImageWindow& window = GetImageWindow();
    // The file is read when there is no frame source or when it answers false. A failed load adds
    // no status line here; its reason stays in the window's GetLastError().
    if (!(frame && frame(window.Lead())) && window.Load(strPath) != 0)
        return 0;
    // Drawn into the pixels before SaveImage runs, so the caption also appears in the extra copies
    // and the thumbnail, and turns grey with the rest of the picture.
    if (m_settings.m_bCaptionDraw) {
        window.DrawCaption(
            CaptionStyleOf(m_settings), ExpandCaptionText(m_settings.m_strCaptionText, MakePatternValues(), m_clock));
    }
    return 1;
}

int CImageOperations::SaveImage(const std::string& strPath, int nFormat, int nBits, int nQuality) {
    CImageWindow& window = GetImageWindow();
    // Changes the loaded picture itself, which makes the extra copies grey too.
    if (m_settings.m_bGrayscale)
        window.ConvertToGrayscale();
    if (window.Save(strPath, static_cast<short>(nFormat), static_cast<short>(nBits),
                    static_cast<short>(nQuality)) != 0)
        return 0;
    // The extra copies are encoded from the pixels still in the window, while the thumbnail is
    // read back from strPath and so needs the save above to have succeeded. Neither step changes
    // the result.
    SaveExtraCopies(strPath, nFormat);
    if (m_settings.m_bThumbnailGenerate)
        CreateThumbnail(strPath, nFormat, nBits, nQuality);
    return 1;
}

void CImageOperations::SaveExtraCopies(const std::string& strPath, int nFormat) {
    // Cleared before the early return, so switching the server or the setting off leaves no old
    // paths in the list.
    m_extraCopies.clear();
    if (!m_settings.m_bServerEnabled || m_settings.m_strExtraFormats.empty())
        return;
    std::vector<std::string> unknown;
    const std::vector<int> formats = ParseExtraFormats(m_settings.m_strExtraFormats, unknown);
    // The whole setting text is remembered, so the same bad text is not reported at every capture,
    // while an edited one that still has unknown words is.
    if (!unknown.empty() && m_strReportedFormats != m_settings.m_strExtraFormats) {
        m_strReportedFormats = m_settings.m_strExtraFormats;
        std::string words;
        for (const std::string& w : unknown)
            words += (words.empty() ? "" : ", ") + w;
        ShowStatus("*** ERROR *** Extra Formats (WEB Server): no such format " + words +
                   " (webp, avif); ignored");
    }
    // "scratch/Pictova.JPG" gives "scratch/". Without a slash, npos + 1 wraps to 0 and the
    // directory is empty, which puts the copies in the current directory.
    const std::string strDirectory = strPath.substr(0, strPath.find_last_of('/') + 1);
    CImageWindow& window = GetImageWindow();
    for (const int nExtra : formats) {
        SSaveFormat format;
        if (!GetSaveFormat(nExtra, m_settings.m_nImageQuality, format) || format.nFormat == nFormat)
            continue; // the main picture is already in that format
        const std::string strCopy = strDirectory + format.strScratchFile;
        if (window.Save(strCopy, format.nFormat, format.nBits, format.nQuality) == 0) {
            // A copy enters the list once it is written, so the list never names a file whose save
            // failed.
            m_extraCopies.push_back(strCopy);
            m_bExtraCopyFailing = false;
        } else if (!m_bExtraCopyFailing) {
            m_bExtraCopyFailing = true;
            ShowStatus("*** ERROR *** making the extra web copy " + strCopy + ": " +
                       window.Lead().GetLastError());
        }
    }
}

int CImageOperations::CreateThumbnail(const std::string& strPath, int nFormat, int nBits,
                                      int nQuality) {
    const int nWidth = m_settings.m_nThumbnailWidth;
    const int nHeight = m_settings.m_nThumbnailHeight;
    // Set before anything can fail, so GetThumbnailPath() gives the name even when no thumbnail
    // was made.
    m_strThumbnailPath =
        BuildThumbnailName(m_settings.m_strThumbnailDirectory, m_settings.m_strThumbnailFileName,
                           m_settings.m_bThumbnailExtension, m_settings.GetFormatExtension(),
                           MakePatternValues(), m_clock);
    ShowStatus("Generating thumbnail image...");
    // A size the picture cannot be stretched to makes no thumbnail, rather
    // than a full-size copy under the thumbnail's name.
    if (nWidth < 1 || nHeight < 1)
        return 1;
    CImageWindow& window = GetThumbnailWindow();
    // Has to come before Load, which uses the hint up; a hint set afterwards would apply to the
    // next picture instead.
    window.Lead().SetLoadSizeHint(nWidth, nHeight);
    if (window.Load(strPath) != 0)
        return 1;
    // Selects the averaging path in CLead::Resize. Any other filter value picks single source
    // pixels, which is coarse at thumbnail sizes.
    window.Lead().SetResizeFilter(CLead::kResizeResample);
    if (window.Lead().Resize(static_cast<float>(nWidth), static_cast<float>(nHeight), 0) != 0)
        return 1;
    window.Save(m_strThumbnailPath, static_cast<short>(nFormat), static_cast<short>(nBits),
                static_cast<short>(nQuality));
    return 1;
}

int CImageOperations::WriteInfoFile(const std::string& strOutputPath, int nLastFileSize,
                                    uint32_t dwLastSnapTick, int nSnapInterval) {
    if (!m_settings.m_bWriteInfoFile)
        return 0;
    // The leading :: is needed because the member GetInfoFilePath() hides the free function of the
    // same name. The path is stored before the write, so it is known even when writing fails.
    m_strInfoFilePath = ::GetInfoFilePath(m_settings.m_strInfoFileName, strOutputPath);
    CInfoFileRecord record;
    record.m_strFileName = GetFileNameOnly(strOutputPath);
    record.m_nFileSize = nLastFileSize;
    record.m_tmWritten = m_clock.LocalTime();
    record.m_nSecondsToNext =
        CInfoFileRecord::SecondsToNext(dwLastSnapTick, nSnapInterval, m_clock.GetTickCount());
    // The label follows the configured size, not the dimensions of the file that was written.
    record.m_strSizeLabel =
        CInfoFileRecord::GetSizeLabel(m_settings.GetImageWidth(), m_settings.GetImageHeight());
    const std::string strLine = record.Format();
    std::string strReason;
    // The reason for a failure is not passed on; the caller sees just the 0.
    return ReplaceFile(m_strInfoFilePath, strLine.data(), strLine.size(), SReplaceOptions(),
                       strReason)
               ? 1
               : 0;
}

int CImageOperations::SetUpOfflineImage(const std::string& strOutputPath) {
    const std::string& strOffline = m_settings.m_strOfflineFileName;
    if (!FileExists(strOffline)) {
        ShowStatus("Offline image (" + strOffline + ") doesn't exist!");
        return 0;
    }
    ShowStatus("Setting up offline image (" + strOffline + ")");
    // Readers of the output path meet the old picture or the whole new one.
    CFileCopier copier(m_clock);
    // The destination comes first, then the source. The outcome of the copy does not affect the
    // answer: 1 means that the offline picture was found.
    copier.SafeCopy(strOutputPath, strOffline);
    return 1;
}
