// SPDX-License-Identifier: GPL-3.0-or-later
#include "InternetSheet.h"

#include "AtomicClockPage.h"
#include "FTPPage.h"
#include "HttpPage.h"
#include "MqttLink.h"
#include "MqttPage.h"
#include "RASPage.h"
#include "Settings.h"
#include "SheetExchange.h"
#include "UsersRun.h"
#include "WebAccessPage.h"

// Creates the pages, adds them in tab order, links the two that depend on each other, and fills
// them from the settings. CopyIn has to come after the last page is created, because Exchange
// reaches into all six.
CInternetSheet::CInternetSheet(CSettings& settings, const SSheetServices& services, int nStartPage,
                               QWidget* pParent)
    : CConfigSheet("Pictova Web Configuration", nStartPage, pParent), m_settings(settings) {
    // The services are optional callbacks, so each is tested before it is called. The entry list
    // is asked for just when dial-up is available; otherwise the page gets an empty one.
    const bool bRas = services.rasAvailable && services.rasAvailable();
    m_pWeb = new CWebPage(services.avifProblem);
    m_pWeb->m_strUsersFile = UsersFilePath(settings.GetProgramDir());
    m_pFtp = new CFTPPage;
    m_pRas = new CRASPage(bRas, bRas && services.rasEntries ? services.rasEntries()
                                                            : std::vector<std::string>{});
    m_pClock = new CAtomicClockPage(services.fetchPage, services.pClockSetter);
    AddPage(m_pWeb);
    AddPage(m_pFtp);
    AddPage(m_pRas);
    m_pMqtt = new CMqttPage("pictova/" + MqttNodeId(settings.m_strProfileName));
    AddPage(m_pClock);
    AddPage(m_pMqtt);
    m_pAccess = new CWebAccessPage;
    AddPage(m_pAccess);
    // Each of these two pages asks the other for its port at the moment of the call, so a port
    // edited in the open sheet counts before it reaches the settings. Both pages must exist first.
    m_pAccess->SetHttpPort([this] { return m_pWeb->ShownPort(); });
    m_pWeb->SetHttpsPort([this] { return m_pAccess->ShownHttpsPort(); });
    CopyIn();
    SetCopyBack([this] { CopyBack(); });
}

// One list serves both directions: the exchange object decides whether the setting goes to the
// page or the page's value to the setting. A new setting needs one line here, with the setting
// first and the page's member second, and is then both loaded and stored.
void CInternetSheet::Exchange(const CSheetExchange& x) {
    CSettings& s = m_settings;
    x(s.m_bServerEnabled, m_pWeb->m_bEnable);
    x(s.m_nServerPort, m_pWeb->m_nPort);
    x(s.m_strServerIndexPage, m_pWeb->m_strIndexPage);
    x(s.m_strServerSystemName, m_pWeb->m_strSystemName);
    x(s.m_strServerListenAddress, m_pWeb->m_strListenAddress);
    x(s.m_bLiveView, m_pWeb->m_bLiveView);
    x(s.m_nLiveRate, m_pWeb->m_nLiveRate);
    x(s.m_nLiveMaxClients, m_pWeb->m_nLiveMaxClients);
    x(s.m_bLiveCaption, m_pWeb->m_bLiveCaption);
    x(s.m_strServerAccess, m_pWeb->m_strAccess);
    x(s.m_bAllowPlainLogin, m_pWeb->m_bAllowPlainLogin);
    x(s.m_strExtraFormats, m_pWeb->m_strExtraFormats);
    x(s.m_bMetrics, m_pWeb->m_bMetrics);
    x(s.m_nServerHttpsPort, m_pAccess->m_nHttpsPort);
    x(s.m_strServerCertFile, m_pAccess->m_strCertFile);
    x(s.m_strServerKeyFile, m_pAccess->m_strKeyFile);
    x(s.m_bServerRedirectHttp, m_pAccess->m_bRedirectHttp);
    x(s.m_nLivePerAddress, m_pAccess->m_nLivePerAddress);
    x(s.m_strTrustedProxies, m_pAccess->m_strTrustedProxies);
    x(s.m_bLogForwardedAddress, m_pAccess->m_bLogForwarded);
    x(s.m_bControlPage, m_pAccess->m_bControlPage);
    x(s.m_bFtpEnabled, m_pFtp->m_bFtp);
    x(s.m_strFtpHost, m_pFtp->m_strHost);
    x(s.m_strFtpUser, m_pFtp->m_strUser);
    x(s.m_strFtpPassword, m_pFtp->m_strPassword);
    x(s.m_strFtpDirectory, m_pFtp->m_strDirectory);
    x(s.m_bFtpUseFileName, m_pFtp->m_bUseFileName);
    x(s.m_strFtpFileName, m_pFtp->m_strFileName);
    x(s.m_bFtpSendInfoFile, m_pFtp->m_bSendInfoFile);
    x(s.m_bFtpSendThumbnail, m_pFtp->m_bSendThumbnail);
    x(s.m_bFtpRename, m_pFtp->m_bRename);
    x(s.m_bFtpUseProxy, m_pFtp->m_bUseProxy);
    x(s.m_strFtpProxyName, m_pFtp->m_strProxyName);
    x(s.m_strS3Region, m_pFtp->m_strRegion);
    // The dial-up values come back only from a page the user accepted.
    if (!x.ToSettings() || m_pRas->m_bAccepted) {
        // On the way in these are copied whatever m_bAccepted says, so the page starts from the
        // profile. On the way back, without acceptance, the three settings keep their old values.
        x(s.m_nRasUseNetwork, m_pRas->m_nUseNetwork);
        x(s.m_strRasEntryName, m_pRas->m_strEntryName);
        x(s.m_bRasHangUp, m_pRas->m_bHangUp);
    }
    x(s.m_bClockSync, m_pClock->m_bSync);
    x(s.m_strClockUrl, m_pClock->m_strUrl);
    x(s.m_bClockLimitSync, m_pClock->m_bLimitSync);
    x(s.m_nClockLimitHours, m_pClock->m_nLimitHours);
    x(s.m_strMqttHost, m_pMqtt->m_strHost);
    x(s.m_strMqttUser, m_pMqtt->m_strUser);
    x(s.m_strMqttPassword, m_pMqtt->m_strPassword);
    x(s.m_strMqttTopic, m_pMqtt->m_strTopic);
}

void CInternetSheet::CopyIn() {
    Exchange(CSheetExchange(false));
}

// The settings must take the pages' values before SaveProfile writes them. Its result is kept for
// Saved(), apart from whether the sheet was accepted.
void CInternetSheet::CopyBack() {
    Exchange(CSheetExchange(true));
    m_bSaved = SaveProfile(m_settings);
}

// Runs the sheet modally and returns 1 when it was accepted, 0 otherwise. The changes arrive
// through the settings reference, not through the result.
int ShowInternetSheet(CSettings& settings, int nPage, const SSheetServices& services,
                      QWidget* pParent) {
    CInternetSheet sheet(settings, services, nPage, pParent);
    return sheet.exec() == QDialog::Accepted ? 1 : 0;
}
