// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportRun.h"

#include "Clock.h"
#include "DeviceApi.h"
#include "DiagnosticsReport.h"
#include "PictovaApp.h"
#include "Settings.h"
#include "SystemInfo.h"

#include <cstdio>

// Assembles the support report without opening a window. The profile is loaded first, because it
// supplies the identification, the device name and, through strProgramDir, the directory the
// report goes to. A device named on the command line replaces the profile's in memory before the
// device layer is asked for its text, so the report describes the overriding source. Without a
// profile nothing is written and the result is 1.
int RunReport(const CAppOptions& options) {
    std::string strProgramDir;
    const std::unique_ptr<CSettings> pSettings = LoadRunSettings(options, &strProgramDir);
    if (!pSettings)
        return 1;
    CSettings& settings = *pSettings;
    std::string strError;
    if (!options.strDevice.empty())
        settings.m_strDevice = options.strDevice;

    // The interface text of the configured source, without opening a camera.
    const std::unique_ptr<IDeviceApi> pCamera = MakeDeviceLayer(SystemClock());
    pCamera->SelectSource(settings.m_strDevice, settings.m_nSkipFrames);
    const std::string strInterface = pCamera->GetInterfaceText();

    SProblemReport report;
    report.strName = settings.m_strUserName;
    report.strEmail = settings.m_strUserEmail;
    report.strPhone = settings.m_strUserPhone;
    report.strSystemInformation = GetSystemInformation();
    report.strSettingsDump =
        BuildSettingsDump(settings, strInterface, "", ProgramFiles());

    const std::string strPath = WriteReportFile(BuildReportText(report, SystemClock()),
                                                strProgramDir, SystemClock(), &strError);
    // An empty path is the sign of failure. The reason goes to stderr, so stdout carries the
    // message with the path only after a successful write.
    if (strPath.empty()) {
        std::fprintf(stderr, "pictova: the report could not be written: %s\n", strError.c_str());
        return 1;
    }
    std::printf("%s\n", ReportFileMessage(strPath, SupportAddressFromEnvironment()).c_str());
    return 0;
}
