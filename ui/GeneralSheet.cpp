#include "GeneralSheet.h"

#include "CaptionPage.h"
#include "ExternalCtrlPage.h"
#include "FormatPage.h"
#include "FrequencyPage.h"
#include "ImagePage.h"
#include "ImageSizePage.h"
#include "MessageBox.h"
#include "NamingPage.h"
#include "NumberText.h"
#include "QuickCAMPage.h"
#include "SchedulePage.h"
#include "Settings.h"
#include "ThumbnailPage.h"

#include <algorithm>

CGeneralSheet::CGeneralSheet(CSettings& settings, const SSheetServices& services, int nStartPage,
                             QWidget* pParent)
    : CConfigSheet("Pictova Configuration", nStartPage, pParent), m_settings(settings) {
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

    CopyIn();
    SetCopyBack([this] { CopyBack(); });
}

void CGeneralSheet::CopyIn() {
    const CSettings& s = m_settings;
    m_pFrequency->m_strDuration = NumberToText(s.m_nDuration);
    m_pFrequency->m_nDurationUnits = s.m_nDurationUnits;
    m_pFrequency->m_bAutoStart = s.m_bAutoStart;
    m_pFrequency->m_bContinuous = s.m_bContinuous;
    m_pFrequency->m_bPlayAudio = s.m_bPlayAudio;
    m_pFrequency->m_strAudioFile = s.m_strAudioFile;
    if (m_pSize) {
        m_pSize->m_bCustomImageSize = s.m_bCustomImageSize;
        m_pSize->m_nImageWidth = s.m_nImageWidth;
        m_pSize->m_nImageHeight = s.m_nImageHeight;
        m_pSize->m_nCustomImageWidth = s.m_nCustomImageWidth;
        m_pSize->m_nCustomImageHeight = s.m_nCustomImageHeight;
    }
    m_pFormat->m_nFormat = s.m_nFormat;
    m_pFormat->m_nImageQuality = s.m_nImageQuality;
    m_pFormat->m_bGrayscale = s.m_bGrayscale;
    m_pSchedule->m_bUseSchedule = s.m_bUseSchedule;
    std::copy(std::begin(s.m_bDays), std::end(s.m_bDays), m_pSchedule->m_bDays);
    m_pSchedule->m_arrPeriods = s.m_arrPeriods;
    m_pNaming->m_strDirectory = s.m_strDirectory;
    m_pNaming->m_strFileName = s.m_strFileName;
    m_pNaming->m_nCounter = s.m_nCounter;
    m_pNaming->m_bIncludeExtension = s.m_bIncludeExtension;
    m_pNaming->m_bWrapImages = s.m_bWrapImages;
    m_pNaming->m_nWrapCount = s.m_nWrapCount;
    m_pNaming->m_bWriteInfoFile = s.m_bWriteInfoFile;
    m_pNaming->m_strInfoFileName = s.m_strInfoFileName;
    m_pThumbnail->m_bGenerate = s.m_bThumbnailGenerate;
    m_pThumbnail->m_nWidth = s.m_nThumbnailWidth;
    m_pThumbnail->m_nHeight = s.m_nThumbnailHeight;
    m_pThumbnail->m_strDirectory = s.m_strThumbnailDirectory;
    m_pThumbnail->m_strFileName = s.m_strThumbnailFileName;
    m_pThumbnail->m_bExtension = s.m_bThumbnailExtension;
    m_pCaption->m_bDraw = s.m_bCaptionDraw;
    m_pCaption->m_strText = s.m_strCaptionText;
    m_pCaption->m_strFontName = s.m_strCaptionFontName;
    m_pCaption->m_nFontSize = s.m_nCaptionFontSize;
    m_pCaption->m_crFontColor = s.m_crCaptionFontColor;
    m_pCaption->m_bDrawBackground = s.m_bCaptionDrawBackground;
    m_pCaption->m_crBackgroundColor = s.m_crCaptionBackgroundColor;
    m_pCaption->m_nOrientation = s.m_nCaptionOrientation;
    if (m_pImage) {
        m_pImage->m_strRed = NumberToText(s.m_nRedValue);
        m_pImage->m_strGreen = NumberToText(s.m_nGreenValue);
        m_pImage->m_strBlue = NumberToText(s.m_nBlueValue);
        m_pImage->m_strBrightness = NumberToText(s.m_nBrightness);
        m_pImage->m_strContrast = NumberToText(s.m_nContrast);
        m_pImage->m_bNegative = s.m_bNegative;
        m_pImage->m_nSnappyPort = s.m_nSnappyPort;
        m_pImage->m_nSnappyMode = s.m_nSnappyMode;
    }
    m_pExternal->m_bPreCallUrl = s.m_bPreCallUrl;
    m_pExternal->m_strPreUrl = s.m_strPreUrl;
    m_pExternal->m_bPreRun = s.m_bPreRun;
    m_pExternal->m_strPreRunProgram = s.m_strPreRunProgram;
    m_pExternal->m_bPostCallUrl = s.m_bPostCallUrl;
    m_pExternal->m_strPostUrl = s.m_strPostUrl;
    m_pExternal->m_bPostRun = s.m_bPostRun;
    m_pExternal->m_strPostRunProgram = s.m_strPostRunProgram;
}

void CGeneralSheet::CopyBack() {
    CSettings& s = m_settings;
    s.m_nDuration = DecimalPrefix(m_pFrequency->m_strDuration);
    s.m_nDurationUnits = m_pFrequency->m_nDurationUnits;
    s.m_bAutoStart = m_pFrequency->m_bAutoStart;
    s.m_bContinuous = m_pFrequency->m_bContinuous;
    s.m_bPlayAudio = m_pFrequency->m_bPlayAudio;
    s.m_strAudioFile = m_pFrequency->m_strAudioFile;
    if (m_pSize && !s.m_bAltDevice) {
        s.m_bCustomImageSize = m_pSize->m_bCustomImageSize;
        s.m_nImageWidth = m_pSize->m_nImageWidth;
        s.m_nImageHeight = m_pSize->m_nImageHeight;
        s.m_nCustomImageWidth = m_pSize->m_nCustomImageWidth;
        s.m_nCustomImageHeight = m_pSize->m_nCustomImageHeight;
    }
    s.m_nFormat = m_pFormat->m_nFormat;
    s.m_nImageQuality = m_pFormat->m_nImageQuality;
    s.m_bGrayscale = m_pFormat->m_bGrayscale;
    s.m_bUseSchedule = m_pSchedule->m_bUseSchedule;
    std::copy(std::begin(m_pSchedule->m_bDays), std::end(m_pSchedule->m_bDays), s.m_bDays);
    s.m_arrPeriods = m_pSchedule->m_arrPeriods;
    s.m_strDirectory = m_pNaming->m_strDirectory;
    s.m_strFileName = m_pNaming->m_strFileName;
    s.m_nCounter = m_pNaming->m_nCounter;
    s.m_bIncludeExtension = m_pNaming->m_bIncludeExtension;
    s.m_bWrapImages = m_pNaming->m_bWrapImages;
    s.m_nWrapCount = m_pNaming->m_nWrapCount;
    s.m_bWriteInfoFile = m_pNaming->m_bWriteInfoFile;
    s.m_strInfoFileName = m_pNaming->m_strInfoFileName;
    s.m_bThumbnailGenerate = m_pThumbnail->m_bGenerate;
    s.m_nThumbnailWidth = m_pThumbnail->m_nWidth;
    s.m_nThumbnailHeight = m_pThumbnail->m_nHeight;
    s.m_strThumbnailDirectory = m_pThumbnail->m_strDirectory;
    s.m_strThumbnailFileName = m_pThumbnail->m_strFileName;
    s.m_bThumbnailExtension = m_pThumbnail->m_bExtension;
    s.m_bCaptionDraw = m_pCaption->m_bDraw;
    s.m_strCaptionText = m_pCaption->m_strText;
    s.m_strCaptionFontName = m_pCaption->m_strFontName;
    s.m_nCaptionFontSize = m_pCaption->m_nFontSize;
    s.m_crCaptionFontColor = m_pCaption->m_crFontColor;
    s.m_bCaptionDrawBackground = m_pCaption->m_bDrawBackground;
    s.m_crCaptionBackgroundColor = m_pCaption->m_crBackgroundColor;
    s.m_nCaptionOrientation = m_pCaption->m_nOrientation;
    if (m_pImage && !s.m_bAltDevice) {
        s.m_nRedValue = DecimalPrefix(m_pImage->m_strRed);
        s.m_nGreenValue = DecimalPrefix(m_pImage->m_strGreen);
        s.m_nBlueValue = DecimalPrefix(m_pImage->m_strBlue);
        s.m_nBrightness = DecimalPrefix(m_pImage->m_strBrightness);
        s.m_nContrast = DecimalPrefix(m_pImage->m_strContrast);
        s.m_bNegative = m_pImage->m_bNegative;
        s.m_nSnappyPort = m_pImage->m_nSnappyPort;
        s.m_nSnappyMode = m_pImage->m_nSnappyMode;
    }
    s.m_bPreCallUrl = m_pExternal->m_bPreCallUrl;
    s.m_strPreUrl = m_pExternal->m_strPreUrl;
    s.m_bPreRun = m_pExternal->m_bPreRun;
    s.m_strPreRunProgram = m_pExternal->m_strPreRunProgram;
    s.m_bPostCallUrl = m_pExternal->m_bPostCallUrl;
    s.m_strPostUrl = m_pExternal->m_strPostUrl;
    s.m_bPostRun = m_pExternal->m_bPostRun;
    s.m_strPostRunProgram = m_pExternal->m_strPostRunProgram;
    m_bSaved = s.Save();
    if (!m_bSaved)
        ShowStopMessage(this, "The settings could not be saved to the profile " +
                                  s.GetProfilePath() + ": " + s.GetLastError() +
                                  "\nThey stay in effect until the program ends.");
}

int ShowGeneralSheet(CSettings& settings, int nPage, const SSheetServices& services,
                     QWidget* pParent) {
    CGeneralSheet sheet(settings, services, nPage, pParent);
    return sheet.exec() == QDialog::Accepted ? 1 : 0;
}
