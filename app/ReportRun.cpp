// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReportRun.h"

#include "Clock.h"
#include "DeviceApi.h"
#include "DiagnosticsReport.h"
#include "PictovaApp.h"
#include "ProgramDirectory.h"
#include "Settings.h"
#include "SystemInfo.h"

#include <cstdio>

// Builds the support report without a window and turns the outcome into an exit code. The program
// directory is resolved first, since the settings, the profile and the report file all depend on
// it; then the profile is loaded, the camera layer is asked for its interface text, and the
// collected text is written to a file. Problems with the directory, the profile or the file go to
// stderr and give 1, so stdout carries just the final message.
int RunReport(const CAppOptions& options) {
    std::string strError;
    const std::string strProgramDir = ResolveProgramDirectory(options.strHome, &strError);
    if (!strError.empty()) {
        std::fprintf(stderr, "pictova: cannot use the program directory %s: %s\n",
                     strProgramDir.c_str(), strError.c_str());
        return 1;
    }
    CSettings settings(strProgramDir);
    if (!SelectRunProfile(settings, strProgramDir, options.strProfile, &strError)) {
        std::fprintf(stderr, "pictova: %s\n", strError.c_str());
        return 1;
    }
    settings.Load(); // a missing or unreadable profile reports its defaults
    // Applied after Load so the command line wins over the profile, and before SelectSource and
    // the settings dump so both describe the same device.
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
    if (strPath.empty()) {
        std::fprintf(stderr, "pictova: the report could not be written: %s\n", strError.c_str());
        return 1;
    }
    std::printf("%s\n", ReportFileMessage(strPath, SupportAddressFromEnvironment()).c_str());
    return 0;
}
