// SPDX-License-Identifier: GPL-3.0-or-later
// "Pictova Configuration": the general sheet. Built afresh each time, it
// copies the settings into its pages, and on OK copies them back and saves
// the profile. With a device that brings its own dialogs the Size page is
// left out and the device's own page takes the Image page's place. The
// Camera and Timelapse pages come last, so the other pages keep their places.
#pragma once

#include "ConfigSheet.h"
#include "SheetServices.h"

class CSettings;
class CSheetExchange;
class CFrequencyPage;
class CImageSizePage;
class CFormatPage;
class CSchedulePage;
class CNamingPage;
class CThumbnailPage;
class CCaptionPage;
class CImagePage;
class CQuickCAMPage;
class CExternalCtrlPage;
class CCameraPage;
class CTimelapsePage;

class CGeneralSheet : public CConfigSheet {
    Q_OBJECT
public:
    CGeneralSheet(CSettings& settings, const SSheetServices& services, int nStartPage,
                  QWidget* pParent = nullptr);

    // Whether the profile was written by the last OK.
    int Saved() const { return m_bSaved; }

    CFrequencyPage* m_pFrequency;
    CImageSizePage* m_pSize = nullptr; // null with m_bAltDevice
    CFormatPage* m_pFormat;
    CSchedulePage* m_pSchedule;
    CNamingPage* m_pNaming;
    CThumbnailPage* m_pThumbnail;
    CCaptionPage* m_pCaption;
    CImagePage* m_pImage = nullptr;       // null with m_bAltDevice
    CQuickCAMPage* m_pQuickCam = nullptr; // only with m_bAltDevice
    CExternalCtrlPage* m_pExternal;
    CCameraPage* m_pCamera;
    CTimelapsePage* m_pTimelapse;

    int CameraPageIndex() const { return m_nCameraPage; }
    int TimelapsePageIndex() const { return m_nTimelapsePage; }

private:
    void CopyIn();
    void CopyBack();
    void Exchange(const CSheetExchange& x);
    CSettings& m_settings;
    int m_bSaved = 0;
    int m_nCameraPage = 0;
    int m_nTimelapsePage = 0;
};

// Runs the general sheet modally at the given page; 1 when closed with OK.
int ShowGeneralSheet(CSettings& settings, int nPage, const SSheetServices& services,
                     QWidget* pParent = nullptr);
