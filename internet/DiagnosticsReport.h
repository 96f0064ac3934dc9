// SPDX-License-Identifier: GPL-3.0-or-later
// The support report: who reports, what the problem is, the machine, the
// settings and the program's files, as one text that is either posted to
// the support server as a form or handed to the user (clipboard on the
// desktop, a file when headless). The desktop wizard collects the fields and
// shows the system information and settings dump for editing before the
// report is built from what the user left there.
#pragma once

#include "ClockSync.h"

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

class CSettings;
class IClock;

// The four problem types offered, the first one preselected.
extern const char* const kProblemTypes[4];
// Preset of the description field.
extern const char kProblemDescriptionPreset[];

struct SProblemReport {
    std::string strName;
    std::string strEmail;
    std::string strPhone;
    std::string strProblemType = kProblemTypes[0];
    int bRepeatable = 0;
    std::string strDescription = kProblemDescriptionPreset;
    std::string strSystemInformation; // GetSystemInformation(), maybe edited
    std::string strSettingsDump;      // BuildSettingsDump(), maybe edited
};

// ---- File information. ----

struct SFileFacts {
    std::tm created{};  // local time; the modification time where the file
    std::tm modified{}; //   system keeps no birth time
    std::tm accessed{};
    long long nSize = 0;
    int nAttributes = 0; // 0x01 read-only, 0x02 hidden (dot name), 0x10 directory
};

// Reads a file's times (as local time), size and attributes; 0 when its
// status cannot be read.
int GetFileFacts(const std::string& strPath, SFileFacts* pFacts);

// "created: M/D/YYYY h:m modified: ... accessed ... size N attributes: A",
// without leading zeros; "not available" for a null pFacts.
std::string FormatFileInformation(const SFileFacts* pFacts);
std::string GetFileInformation(const std::string& strPath);

// The program's own files listed in the report: label and path.
struct SProgramFile {
    std::string strLabel; // "pictova: "
    std::string strPath;
};

// The executable, the server library it runs with and the stand-alone server
// host beside it. strExePath empty: this process's executable.
std::vector<SProgramFile> ProgramFiles(const std::string& strExePath = {});

// ---- The texts. ----

// The settings dump: INTERFACE (device interface text and version, then the
// capture settings), "HTTP, FTP and RAS", and TIMESTAMPS (one information
// line per program file). The FTP password is not in it, and a password
// written into the proxy address is masked. Lines end in CR LF; an empty
// line comes before each new section.
std::string BuildSettingsDump(const CSettings& settings, const std::string& strInterface,
                              const std::string& strInterfaceVersion,
                              const std::vector<SProgramFile>& arrFiles);

// The whole report, generated at the clock's local time. Lines end in
// CR LF; the last line, "*** END ***", has no line end.
std::string BuildReportText(const SProblemReport& report, IClock& clock);

// ---- Delivery. ----

constexpr char kDefaultSupportServer[] = "support.tolvane.example";
constexpr char kDefaultSupportMail[] = "support@tolvane.example";
constexpr char kSupportPath[] = "/cgi/pictova_diags.asp";

struct SSupportAddress {
    std::string strServer = kDefaultSupportServer;
    uint16_t nPort = 80;
    std::string strPath = kSupportPath;
    std::string strMail = kDefaultSupportMail;
};

// strServer may carry a port ("host:8080"); empty texts keep the defaults.
SSupportAddress MakeSupportAddress(const std::string& strServer, const std::string& strMail);

// The support address, from PICTOVA_SUPPORT_SERVER and PICTOVA_SUPPORT_MAIL
// where they are set.
SSupportAddress SupportAddressFromEnvironment();

// "EMAIL=" + the address as typed + "&DATA=" + UrlEncode(report).
std::string BuildReportForm(const std::string& strEmail, const std::string& strReport);

// Posts the form to the support server (no proxy). 1 when it was sent and
// answered; the caller need not tell the user either way.
int SendReport(const SSupportAddress& address, const std::string& strEmail,
               const std::string& strReport);

// The message shown once the report is on the clipboard.
SUserMessage ClipboardReportMessage(const SSupportAddress& address);

// Headless: writes the report into strDirectory as
// "pictova-diagnostics-YYYYMMDD-HHMMSS.txt" (owner-only, it holds the
// reporter's contact details) and returns its path; empty on failure with
// *pstrError saying why.
std::string WriteReportFile(const std::string& strReport, const std::string& strDirectory,
                            IClock& clock, std::string* pstrError = nullptr);

// The line a headless run prints after WriteReportFile.
std::string ReportFileMessage(const std::string& strPath, const SSupportAddress& address);
