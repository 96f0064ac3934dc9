#include "InternetSheet.h"

#include "AtomicClockPage.h"
#include "FTPPage.h"
#include "HttpPage.h"
#include "RASPage.h"
#include "Settings.h"

CInternetSheet::CInternetSheet(CSettings& settings, const SSheetServices& services, int nStartPage,
                               QWidget* pParent)
    : CConfigSheet("Pictova Web Configuration", nStartPage, pParent), m_settings(settings) {
    const bool bRas = services.rasAvailable && services.rasAvailable();
    m_pWeb = new CWebPage;
    m_pFtp = new CFTPPage;
    m_pRas = new CRASPage(bRas, bRas && services.rasEntries ? services.rasEntries()
                                                            : std::vector<std::string>{});
    m_pClock = new CAtomicClockPage(services.fetchPage, services.pClockSetter);
    AddPage(m_pWeb);
    AddPage(m_pFtp);
    AddPage(m_pRas);
    AddPage(m_pClock);
    CopyIn();
    SetCopyBack([this] { CopyBack(); });
}

void CInternetSheet::CopyIn() {
    const CSettings& s = m_settings;
    m_pWeb->m_bEnable = s.m_bServerEnabled;
    m_pWeb->m_nPort = s.m_nServerPort;
    m_pWeb->m_strIndexPage = s.m_strServerIndexPage;
    m_pWeb->m_strSystemName = s.m_strServerSystemName;
    m_pFtp->m_bFtp = s.m_bFtpEnabled;
    m_pFtp->m_strHost = s.m_strFtpHost;
    m_pFtp->m_strUser = s.m_strFtpUser;
    m_pFtp->m_strPassword = s.m_strFtpPassword;
    m_pFtp->m_strDirectory = s.m_strFtpDirectory;
    m_pFtp->m_bUseFileName = s.m_bFtpUseFileName;
    m_pFtp->m_strFileName = s.m_strFtpFileName;
    m_pFtp->m_bSendInfoFile = s.m_bFtpSendInfoFile;
    m_pFtp->m_bSendThumbnail = s.m_bFtpSendThumbnail;
    m_pFtp->m_bRename = s.m_bFtpRename;
    m_pFtp->m_bUseProxy = s.m_bFtpUseProxy;
    m_pFtp->m_strProxyName = s.m_strFtpProxyName;
    m_pRas->m_nUseNetwork = s.m_nRasUseNetwork;
    m_pRas->m_strEntryName = s.m_strRasEntryName;
    m_pRas->m_bHangUp = s.m_bRasHangUp;
    m_pClock->m_bSync = s.m_bClockSync;
    m_pClock->m_strUrl = s.m_strClockUrl;
    m_pClock->m_bLimitSync = s.m_bClockLimitSync;
    m_pClock->m_nLimitHours = s.m_nClockLimitHours;
}

void CInternetSheet::CopyBack() {
    CSettings& s = m_settings;
    s.m_bServerEnabled = m_pWeb->m_bEnable;
    s.m_nServerPort = m_pWeb->m_nPort;
    s.m_strServerIndexPage = m_pWeb->m_strIndexPage;
    s.m_strServerSystemName = m_pWeb->m_strSystemName;
    s.m_bFtpEnabled = m_pFtp->m_bFtp;
    s.m_strFtpHost = m_pFtp->m_strHost;
    s.m_strFtpUser = m_pFtp->m_strUser;
    s.m_strFtpPassword = m_pFtp->m_strPassword;
    s.m_strFtpDirectory = m_pFtp->m_strDirectory;
    s.m_bFtpUseFileName = m_pFtp->m_bUseFileName;
    s.m_strFtpFileName = m_pFtp->m_strFileName;
    s.m_bFtpSendInfoFile = m_pFtp->m_bSendInfoFile;
    s.m_bFtpSendThumbnail = m_pFtp->m_bSendThumbnail;
    s.m_bFtpRename = m_pFtp->m_bRename;
    s.m_bFtpUseProxy = m_pFtp->m_bUseProxy;
    s.m_strFtpProxyName = m_pFtp->m_strProxyName;
    if (m_pRas->m_bAccepted) {
        s.m_nRasUseNetwork = m_pRas->m_nUseNetwork;
        s.m_strRasEntryName = m_pRas->m_strEntryName;
        s.m_bRasHangUp = m_pRas->m_bHangUp;
    }
    s.m_bClockSync = m_pClock->m_bSync;
    s.m_strClockUrl = m_pClock->m_strUrl;
    s.m_bClockLimitSync = m_pClock->m_bLimitSync;
    s.m_nClockLimitHours = m_pClock->m_nLimitHours;
    m_bSaved = SaveProfile(s);
}

int ShowInternetSheet(CSettings& settings, int nPage, const SSheetServices& services,
                      QWidget* pParent) {
    CInternetSheet sheet(settings, services, nPage, pParent);
    return sheet.exec() == QDialog::Accepted ? 1 : 0;
}
