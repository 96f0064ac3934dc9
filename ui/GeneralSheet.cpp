// SPDX-License-Identifier: GPL-3.0-or-later
#include "GeneralSheet.h"

#include "CameraPage.h"
#include "CaptionPage.h"
#include "ExternalCtrlPage.h"
#include "FormatPage.h"
#include "FrequencyPage.h"
#include "ImagePage.h"
#include "ImageSizePage.h"
#include "NamingPage.h"
#include "QuickCAMPage.h"
#include "SchedulePage.h"
#include "Settings.h"
#include "SheetExchange.h"
#include "ThumbnailPage.h"
#include "TimelapsePage.h"

#include <QCheckBox>

// Builds the configuration pages, fills them from the settings and carries the edits back into the
// same settings object. The constructor picks the pages by device kind, links those that depend on
// each other, adds them in display order and then calls CopyIn. CopyIn and CopyBack both run
// Exchange, one list of setting and page member pairs whose direction lies in the CSheetExchange
// passed to it. The sheet holds the settings by reference, so they must outlive it, and CopyBack
// changes them in place before saving the profile.
CGeneralSheet::CGeneralSheet(CSettings& settings, const SSheetServices& services, int nStartPage,
                             QWidget* pParent)
    : CConfigSheet("Pictova Configuration", nStartPage, pParent), m_settings(settings) {
    // Read once here: it fixes which pages exist for the life of the sheet. m_pSize and m_pImage
    // stay null when it is set, m_pQuickCam when it is not, so uses of these three need a test
    // first.
    const bool bAlt = settings.m_bAltDevice != 0;
    m_pFrequency = new CFrequencyPage(services.playSound);
    if (!bAlt)
        m_pSize = new CImageSizePage(
            services.standardSizes ? services.standardSizes() : std::vector<std::pair<int, int>>{},
            services.supportsCustomSize ? services.supportsCustomSize() : true);
    m_pFormat = new CFormatPage;
    m_pSchedule = new CSchedulePage(settings);
    m_pNaming = new CNamingPage;
    m_pThumbnail = new CThumbnailPage;
    m_pCaption = new CCaptionPage;
    if (bAlt)
        m_pQuickCam = new CQuickCAMPage(services.showAdjustDialog, services.showSizeDialog);
    else
        m_pImage = new CImagePage;
    m_pExternal = new CExternalCtrlPage;
    m_pCamera = new CCameraPage(services);
    m_pTimelapse = new CTimelapsePage(services.filmCodecs);
    // The Timelapse page asks for the schedule switch through this call, so it sees a tick not yet
    // copied back. Until the Schedule page is initialised its check box doesn't hold the setting,
    // and the member filled by CopyIn answers instead.
    m_pTimelapse->SetUseSchedule([this] {
        return m_pSchedule->IsInitialised() ? m_pSchedule->m_pUseSchedule->isChecked()
                                            : m_pSchedule->m_bUseSchedule != 0;
    });
    m_pCamera->m_nWidth = settings.GetImageWidth();
    m_pCamera->m_nHeight = settings.GetImageHeight();
    // Sizes the Camera page reports go straight to the Size page. Without a Size page no callback
    // is set, which keeps the lambda from using a null pointer.
    if (m_pSize)
        m_pCamera->SetOnSizes(
            [this](const SizeChoices& sizes, bool bCustom) { m_pSize->SetSizes(sizes, bCustom); });

    AddPage(m_pFrequency);
    if (m_pSize)
        AddPage(m_pSize);
    AddPage(m_pFormat);
    AddPage(m_pSchedule);
    AddPage(m_pNaming);
    AddPage(m_pThumbnail);
    AddPage(m_pCaption);
    if (m_pImage)
        AddPage(m_pImage);
    else
        AddPage(m_pQuickCam);
    AddPage(m_pExternal);
    // Taken before AddPage, the count is the index the page is about to get. With the Size page
    // present nine pages come before this one, so Camera is 9 and Timelapse 10; without it they
    // are 8 and 9.
    m_nCameraPage = PageCount();
    AddPage(m_pCamera);
    m_nTimelapsePage = PageCount();
    AddPage(m_pTimelapse);

    // Must come after the pages are made, since Exchange follows their pointers.
    CopyIn();
    SetCopyBack([this] { CopyBack(); });
}

// Each line pairs a setting with the page member that shows it, and x copies one to the other in
// its own direction. A new setting therefore needs one line here to be both shown and stored. The
// setting is the first argument and the page member the second.
void CGeneralSheet::Exchange(const CSheetExchange& x) {
    CSettings& s = m_settings;
    // Number() serves the pairs where the setting is a number but the page keeps the text of an
    // edit field.
    x.Number(s.m_nDuration, m_pFrequency->m_strDuration);
    x(s.m_nDurationUnits, m_pFrequency->m_nDurationUnits);
    x(s.m_bAutoStart, m_pFrequency->m_bAutoStart);
    x(s.m_bContinuous, m_pFrequency->m_bContinuous);
    x(s.m_bPlayAudio, m_pFrequency->m_bPlayAudio);
    x(s.m_strAudioFile, m_pFrequency->m_strAudioFile);
    // A device with its own dialogs keeps its size and image values.
    if (m_pSize && !(x.ToSettings() && s.m_bAltDevice)) {
        x(s.m_bCustomImageSize, m_pSize->m_bCustomImageSize);
        x(s.m_nImageWidth, m_pSize->m_nImageWidth);
        x(s.m_nImageHeight, m_pSize->m_nImageHeight);
        x(s.m_nCustomImageWidth, m_pSize->m_nCustomImageWidth);
        x(s.m_nCustomImageHeight, m_pSize->m_nCustomImageHeight);
    }
    x(s.m_nFormat, m_pFormat->m_nFormat);
    x(s.m_nImageQuality, m_pFormat->m_nImageQuality);
    x(s.m_bGrayscale, m_pFormat->m_bGrayscale);
    x(s.m_bUseSchedule, m_pSchedule->m_bUseSchedule);
    x(s.m_bDays, m_pSchedule->m_bDays);
    x(s.m_arrPeriods, m_pSchedule->m_arrPeriods);
    x(s.m_strDirectory, m_pNaming->m_strDirectory);
    x(s.m_strFileName, m_pNaming->m_strFileName);
    x(s.m_nCounter, m_pNaming->m_nCounter);
    x(s.m_bIncludeExtension, m_pNaming->m_bIncludeExtension);
    x(s.m_bWrapImages, m_pNaming->m_bWrapImages);
    x(s.m_nWrapCount, m_pNaming->m_nWrapCount);
    x(s.m_bWriteInfoFile, m_pNaming->m_bWriteInfoFile);
    x(s.m_strInfoFileName, m_pNaming->m_strInfoFileName);
    x(s.m_nKeepDays, m_pNaming->m_nKeepDays);
    x(s.m_nKeepCount, m_pNaming->m_nKeepCount);
    x(s.m_bThumbnailGenerate, m_pThumbnail->m_bGenerate);
    x(s.m_nThumbnailWidth, m_pThumbnail->m_nWidth);
    x(s.m_nThumbnailHeight, m_pThumbnail->m_nHeight);
    x(s.m_strThumbnailDirectory, m_pThumbnail->m_strDirectory);
    x(s.m_strThumbnailFileName, m_pThumbnail->m_strFileName);
    x(s.m_bThumbnailExtension, m_pThumbnail->m_bExtension);
    x(s.m_bCaptionDraw, m_pCaption->m_bDraw);
    x(s.m_strCaptionText, m_pCaption->m_strText);
    x(s.m_strCaptionFontName, m_pCaption->m_strFontName);
    x(s.m_nCaptionFontSize, m_pCaption->m_nFontSize);
    x(s.m_crCaptionFontColor, m_pCaption->m_crFontColor);
    x(s.m_bCaptionDrawBackground, m_pCaption->m_bDrawBackground);
    x(s.m_crCaptionBackgroundColor, m_pCaption->m_crBackgroundColor);
    x(s.m_nCaptionOrientation, m_pCaption->m_nOrientation);
    // Two separate tests: the page is missing if the sheet was built for a device with its own
    // dialogs, and m_bAltDevice may have been set since then. In that second case the page exists,
    // but its values must not overwrite the settings. Copying into the page needs only the
    // pointer.
    if (m_pImage && !(x.ToSettings() && s.m_bAltDevice)) {
        x.Number(s.m_nRedValue, m_pImage->m_strRed);
        x.Number(s.m_nGreenValue, m_pImage->m_strGreen);
        x.Number(s.m_nBlueValue, m_pImage->m_strBlue);
        x.Number(s.m_nBrightness, m_pImage->m_strBrightness);
        x.Number(s.m_nContrast, m_pImage->m_strContrast);
        x(s.m_bNegative, m_pImage->m_bNegative);
        x(s.m_nSnappyPort, m_pImage->m_nSnappyPort);
        x(s.m_nSnappyMode, m_pImage->m_nSnappyMode);
    }
    x(s.m_bPreCallUrl, m_pExternal->m_bPreCallUrl);
    x(s.m_strPreUrl, m_pExternal->m_strPreUrl);
    x(s.m_bPreRun, m_pExternal->m_bPreRun);
    x(s.m_strPreRunProgram, m_pExternal->m_strPreRunProgram);
    x(s.m_bPostCallUrl, m_pExternal->m_bPostCallUrl);
    x(s.m_strPostUrl, m_pExternal->m_strPostUrl);
    x(s.m_bPostRun, m_pExternal->m_bPostRun);
    x(s.m_strPostRunProgram, m_pExternal->m_strPostRunProgram);
    x(s.m_strDevice, m_pCamera->m_strDevice);
    x(s.m_strCameraUser, m_pCamera->m_strUser);
    x(s.m_strCameraPassword, m_pCamera->m_strPassword);
    x(s.m_bTimelapseEnabled, m_pTimelapse->m_bEnable);
    x(s.m_strTimelapsePeriod, m_pTimelapse->m_strPeriod);
    x(s.m_nTimelapseFrameRate, m_pTimelapse->m_nFrameRate);
    x(s.m_nTimelapseEveryNth, m_pTimelapse->m_nEveryNth);
    x(s.m_strTimelapseCodec, m_pTimelapse->m_strCodec);
    x(s.m_nTimelapseQuality, m_pTimelapse->m_nQuality);
    x(s.m_strTimelapseName, m_pTimelapse->m_strName);
    x(s.m_nTimelapseKeepDays, m_pTimelapse->m_nKeepDays);
    x(s.m_nTimelapseKeepCount, m_pTimelapse->m_nKeepCount);
}

// False means from the settings to the pages.
void CGeneralSheet::CopyIn() {
    Exchange(CSheetExchange(false));
}

// The exchange has to come first, because SaveProfile writes what m_settings holds at that moment.
// Its result is kept for Saved().
void CGeneralSheet::CopyBack() {
    Exchange(CSheetExchange(true));
    m_bSaved = SaveProfile(m_settings);
}

// The sheet lives only for this call, and exec() blocks until it is closed. The result tells OK
// from any other way of closing; whether the profile was written is a separate matter, kept in
// Saved().
int ShowGeneralSheet(CSettings& settings, int nPage, const SSheetServices& services,
                     QWidget* pParent) {
    CGeneralSheet sheet(settings, services, nPage, pParent);
    return sheet.exec() == QDialog::Accepted ? 1 : 0;
}
