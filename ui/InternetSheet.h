// SPDX-License-Identifier: GPL-3.0-or-later
// "Pictova Web Configuration": the internet sheet, built, filled, run and
// copied back like the general sheet. The newest pages (MQTT, then Web
// access) come last, so the other pages keep their places.
#pragma once

#include "ConfigSheet.h"
#include "SheetServices.h"

class CSettings;
class CSheetExchange;
class CWebPage;
class CFTPPage;
class CRASPage;
class CAtomicClockPage;
class CMqttPage;
class CWebAccessPage;

class CInternetSheet : public CConfigSheet {
    Q_OBJECT
public:
    CInternetSheet(CSettings& settings, const SSheetServices& services, int nStartPage,
                   QWidget* pParent = nullptr);

    int Saved() const { return m_bSaved; }

    CWebPage* m_pWeb;
    CFTPPage* m_pFtp;
    CRASPage* m_pRas;
    CAtomicClockPage* m_pClock;
    CMqttPage* m_pMqtt;
    CWebAccessPage* m_pAccess;

private:
    void CopyIn();
    void CopyBack();
    void Exchange(const CSheetExchange& x);
    CSettings& m_settings;
    int m_bSaved = 0;
};

int ShowInternetSheet(CSettings& settings, int nPage, const SSheetServices& services,
                      QWidget* pParent = nullptr);
