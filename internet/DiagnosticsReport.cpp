// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsReport.h"

#include "AtomicFile.h"
#include "Clock.h"
#include "HttpRequest.h"
#include "Settings.h"
#include "SettingsTable.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

// Assembles a plain-text support report and delivers it as an HTTP form post or a file.
// BuildSettingsDump turns the settings table and the facts of the program's files into one text,
// which the caller puts into SProblemReport for BuildReportText to join with the contact and
// problem fields. The finished text goes to SendReport or WriteReportFile, and the message
// functions name the mail address to send it to. The functions keep nothing between calls: the
// report's own time comes from the clock passed in, and the address from SSupportAddress.
const char* const kProblemTypes[4] = {"Critical Failure (bug)", "Operational Difficulty",
                                      "Cosmetic Problem", "Suggestion"};
const char kProblemDescriptionPreset[] = "Enter in a description of your problem here";

namespace {

constexpr char kEol[] = "\r\n";

// The result holds at most 511 characters, since snprintf cuts off what does not fit. Texts of
// open length, such as paths and descriptions, are therefore joined with + instead of passing
// through here.
template <typename... Args> std::string Format(const char* pszFormat, Args... args) {
    char szBuffer[512];
    std::snprintf(szBuffer, sizeof szBuffer, pszFormat, args...);
    return szBuffer;
}

std::tm LocalTimeOf(time_t nTime) {
    std::tm local{};
    localtime_r(&nTime, &local);
    return local;
}

std::string YesNo(int bFlag) {
    return bFlag ? "YES" : "NO";
}

class CDumpWriter {
public:
    // The separating empty line is added only when there is text already, so the dump does not
    // open with one.
    void Section(const std::string& strHeading) {
        if (!m_strText.empty())
            m_strText += kEol;
        m_strText += strHeading + kEol;
    }
    void Line(const std::string& strLabel, const std::string& strValue) {
        m_strText += strLabel + strValue + kEol;
    }
    void Blank() { m_strText += kEol; }
    const std::string& Text() const { return m_strText; }

private:
    std::string m_strText;
};

// A setting's value as the report writes it.
std::string ReportValue(const CSettings& s, const SettingField& f) {
    // Each row reaches its setting through a pointer to member, and reportForm decides which one
    // is read, so a row must fill the pointer its form needs. A stored 0 reads "NO" as Flag but
    // "YES" as NotFlag or ZeroFlag.
    switch (f.reportForm) {
    case SettingField::Number:
        return Format("%d", s.*f.pInt);
    case SettingField::Flag:
        return YesNo(s.*f.pInt);
    case SettingField::NotFlag:
        return YesNo(!(s.*f.pInt));
    case SettingField::ZeroFlag:
        return YesNo(s.*f.pInt == 0);
    case SettingField::Text:
        return s.*f.pStr;
    case SettingField::Composed:
        return f.pComposed(s);
    }
    return {};
}

std::string SelfExecutable() {
    char szPath[PATH_MAX];
    // readlink does not terminate the text, so one byte is held back for the zero written below.
    ssize_t n = readlink("/proc/self/exe", szPath, sizeof szPath - 1);
    if (n <= 0)
        return {};
    szPath[n] = 0;
    return szPath;
}

// The server library this process has loaded, if any.
std::string LoadedLibrary(const char* pszName) {
    struct SFind {
        const char* pszName;
        std::string strPath;
    } find{pszName, {}};
    // The callback runs for one loaded object after another until it returns nonzero, so the first
    // match wins. Only the start of the base name is compared: "libnetlume.so" also finds
    // "/usr/lib/libnetlume.so.2". With no match strPath stays empty, which ProgramFiles takes as
    // not loaded.
    dl_iterate_phdr(
        [](dl_phdr_info* pInfo, size_t, void* pData) {
            auto* pFind = static_cast<SFind*>(pData);
            const char* pszPath = pInfo->dlpi_name;
            const char* pszBase = pszPath ? std::strrchr(pszPath, '/') : nullptr;
            pszBase = pszBase ? pszBase + 1 : pszPath;
            if (pszBase &&
                std::strncmp(pszBase, pFind->pszName, std::strlen(pFind->pszName)) == 0) {
                pFind->strPath = pszPath;
                return 1;
            }
            return 0;
        },
        &find);
    return find.strPath;
}

} // namespace

int GetFileFacts(const std::string& strPath, SFileFacts* pFacts) {
    // Without flags statx follows symbolic links, so times, size and mode are those of the target,
    // while the hidden bit below comes from the name in strPath.
    struct statx stx {};
    if (statx(AT_FDCWD, strPath.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &stx) != 0)
        return 0;
    // The mask says which fields were really filled in; the birth time can be missing even though
    // it was asked for.
    const statx_timestamp& born = (stx.stx_mask & STATX_BTIME) ? stx.stx_btime : stx.stx_mtime;
    pFacts->created = LocalTimeOf(static_cast<time_t>(born.tv_sec));
    pFacts->modified = LocalTimeOf(static_cast<time_t>(stx.stx_mtime.tv_sec));
    pFacts->accessed = LocalTimeOf(static_cast<time_t>(stx.stx_atime.tv_sec));
    pFacts->nSize = static_cast<long long>(stx.stx_size);
    int nAttributes = 0;
    // Looks at the owner's write bit alone, not at whether this process could write the file.
    if (!(stx.stx_mode & S_IWUSR))
        nAttributes |= 0x01;
    const char* pszBase = std::strrchr(strPath.c_str(), '/');
    pszBase = pszBase ? pszBase + 1 : strPath.c_str();
    if (pszBase[0] == '.')
        nAttributes |= 0x02;
    if (S_ISDIR(stx.stx_mode))
        nAttributes |= 0x10;
    // The bits add up and are printed in decimal: a read-only directory with a dot name gives 1 +
    // 2 + 16 = 19.
    pFacts->nAttributes = nAttributes;
    return 1;
}

std::string FormatFileInformation(const SFileFacts* pFacts) {
    if (!pFacts)
        return "not available";
    const std::tm& c = pFacts->created;
    const std::tm& m = pFacts->modified;
    const std::tm& a = pFacts->accessed;
    // tm counts months from 0 and years from 1900, hence the additions. Month 2, day 5, year 124
    // at 9:07 prints as "3/5/2024 9:7".
    return Format("created: %d/%d/%d %d:%d modified: %d/%d/%d %d:%d accessed %d/%d/%d %d:%d "
                  "size %lld attributes: %d",
                  c.tm_mon + 1, c.tm_mday, c.tm_year + 1900, c.tm_hour, c.tm_min, m.tm_mon + 1,
                  m.tm_mday, m.tm_year + 1900, m.tm_hour, m.tm_min, a.tm_mon + 1, a.tm_mday,
                  a.tm_year + 1900, a.tm_hour, a.tm_min, pFacts->nSize, pFacts->nAttributes);
}

std::string GetFileInformation(const std::string& strPath) {
    SFileFacts facts;
    // The null pointer carries the failed read over to the formatter, so an absent file still gets
    // its line in the report.
    return FormatFileInformation(GetFileFacts(strPath, &facts) ? &facts : nullptr);
}

std::vector<SProgramFile> ProgramFiles(const std::string& strExePath) {
    // If the process's own path cannot be read either, strExe stays empty and the companion files
    // are looked for in "./".
    std::string strExe = strExePath.empty() ? SelfExecutable() : strExePath;
    size_t nSlash = strExe.rfind('/');
    std::string strDir =
        nSlash == std::string::npos ? std::string("./") : strExe.substr(0, nSlash + 1);
    // The loaded library is asked for only when the report is about this process; for an
    // executable named by the caller it would belong to the wrong program. Otherwise, or when none
    // is loaded, the path beside the executable is used.
    std::string strLibrary = strExePath.empty() ? LoadedLibrary("libnetlume.so") : std::string();
    if (strLibrary.empty())
        strLibrary = strDir + "libnetlume.so";
    return {{"pictova: ", strExe},
            {"libnetlume.so: ", strLibrary},
            {"netlume-serve: ", strDir + "netlume-serve"}};
}

std::string BuildSettingsDump(const CSettings& s, const std::string& strInterface,
                              const std::string& strInterfaceVersion,
                              const std::vector<SProgramFile>& arrFiles) {
    CDumpWriter dump;
    dump.Section("INTERFACE");
    dump.Line("Interface: ", strInterface);
    dump.Line("Version: ", strInterfaceVersion);
    dump.Blank();
    std::vector<const SettingField*> arrReported;
    for (const SettingField& f : SettingsFields())
        if (f.label)
            arrReported.push_back(&f);
    // Sorting pointers leaves the settings table itself in its order, and the stable sort keeps
    // rows of equal rank in table order.
    std::stable_sort(arrReported.begin(), arrReported.end(),
                     [](const SettingField* a, const SettingField* b) {
                         return a->reportRank < b->reportRank;
                     });
    const char* const arrSections[] = {"INTERFACE", "HTTP, FTP and RAS"};
    // Starts at 1 because the INTERFACE heading is already written, so the first settings continue
    // below the version line.
    int nSection = 1;
    for (const SettingField* f : arrReported) {
        // The rank divided by the section size is the section number, counted from 1. With a size
        // of S, rank S + 3 falls under "INTERFACE" and 2 * S + 3 under "HTTP, FTP and RAS". Ranks
        // must stay within these two sections; a third needs its title in arrSections first.
        int nFieldSection = f->reportRank / SettingField::kReportSectionSize;
        if (nFieldSection != nSection) {
            nSection = nFieldSection;
            dump.Section(arrSections[nSection - 1]);
        }
        dump.Line(f->label, ReportValue(s, *f));
    }

    dump.Section("TIMESTAMPS");
    for (const SProgramFile& file : arrFiles)
        dump.Line(file.strLabel, GetFileInformation(file.strPath));
    return dump.Text();
}

std::string BuildReportText(const SProblemReport& r, IClock& clock) {
    std::tm now = clock.LocalTime();
    // Hours 0 and 12 both show as 12, told apart by AM and PM, and 15 becomes 3 PM. The two-digit
    // year below adds 100 before the second remainder so that years before 1900 do not turn
    // negative.
    int nHour12 = now.tm_hour % 12 == 0 ? 12 : now.tm_hour % 12;
    // Formatted by hand: the report reads the same whatever the locale.
    std::string strGenerated = Format("%02d/%02d/%02d %02d:%02d:%02d %s", now.tm_mon + 1,
                                      now.tm_mday, ((now.tm_year % 100) + 100) % 100, nHour12,
                                      now.tm_min, now.tm_sec, now.tm_hour < 12 ? "AM" : "PM");
    std::string strText = std::string("PICTOVA DIAGNOSTIC SUPPORT") + kEol +
                          "Generated: " + strGenerated + kEol + kEol;
    strText += "Submitted by: " + r.strName + kEol;
    strText += "E-mail address: " + r.strEmail + kEol;
    strText += "Contact phone number(s): " + r.strPhone + kEol;
    strText += kEol;
    strText += "Problem type: " + r.strProblemType + kEol;
    strText += "Problem repeatable: " + YesNo(r.bRepeatable) + kEol;
    strText += "Problem description: " + r.strDescription + kEol;
    strText += kEol;
    strText += std::string("SYSTEM INFORMATION: ") + kEol;
    strText += r.strSystemInformation + kEol;
    strText += kEol;
    // An unedited dump already ends in a line end, so this one leaves an empty line before the end
    // mark.
    strText += r.strSettingsDump + kEol;
    strText += "*** END ***";
    return strText;
}

SSupportAddress MakeSupportAddress(const std::string& strServer, const std::string& strMail) {
    SSupportAddress address;
    if (!strServer.empty()) {
        address.strServer = strServer;
        // The last colon starts a port only if nothing but digits follows and the number lies
        // within 1 to 65535. "host:8080" becomes "host" and 8080, whereas "host:" and "host:0"
        // stay whole as the server name with port 80. A number too large for strtoul comes back as
        // its maximum and fails the range check too.
        size_t nColon = strServer.rfind(':');
        if (nColon != std::string::npos && nColon + 1 < strServer.size() &&
            strServer.find_first_not_of("0123456789", nColon + 1) == std::string::npos) {
            unsigned long nPort = std::strtoul(strServer.c_str() + nColon + 1, nullptr, 10);
            if (nPort >= 1 && nPort <= 65535) {
                address.strServer = strServer.substr(0, nColon);
                address.nPort = static_cast<uint16_t>(nPort);
            }
        }
    }
    if (!strMail.empty())
        address.strMail = strMail;
    return address;
}

SSupportAddress SupportAddressFromEnvironment() {
    const char* pszServer = std::getenv("PICTOVA_SUPPORT_SERVER");
    const char* pszMail = std::getenv("PICTOVA_SUPPORT_MAIL");
    // getenv gives null for an unset variable, from which no std::string may be built. The empty
    // text in its place keeps the default, so unset and empty mean the same.
    return MakeSupportAddress(pszServer ? pszServer : "", pszMail ? pszMail : "");
}

std::string BuildReportForm(const std::string& strEmail, const std::string& strReport) {
    return "EMAIL=" + strEmail + "&DATA=" + UrlEncode(strReport);
}

int SendReport(const SSupportAddress& address, const std::string& strEmail,
               const std::string& strReport) {
    CHttpRequest request;
    // Post takes only server and path, so the port has to be set on the request before it.
    request.SetPort(address.nPort);
    return request.Post(address.strServer, address.strPath, BuildReportForm(strEmail, strReport), 0,
                        "");
}

SUserMessage ClipboardReportMessage(const SSupportAddress& address) {
    return {"Diagnostic information has been copied to the Windows clipboard.\nPlease paste it "
            "into a mail message and send it to\n\n" +
                address.strMail + ".",
            "Clipboard contains diagnostic information", EMessageIcon::Exclamation};
}

std::string WriteReportFile(const std::string& strReport, const std::string& strDirectory,
                            IClock& clock, std::string* pstrError) {
    std::tm now = clock.LocalTime();
    std::string strPath = strDirectory;
    // Must come before the back() call, which is undefined on an empty string.
    if (strPath.empty())
        strPath = "./";
    if (strPath.back() != '/')
        strPath += '/';
    strPath += Format("pictova-diagnostics-%04d%02d%02d-%02d%02d%02d.txt", now.tm_year + 1900,
                      now.tm_mon + 1, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec);
    // The error goes into a local first because the caller may pass no pstrError.
    std::string strError;
    if (!WriteFileAtomically(strPath, strReport, strError, 0600)) {
        if (pstrError)
            *pstrError = strError;
        return {};
    }
    return strPath;
}

std::string ReportFileMessage(const std::string& strPath, const SSupportAddress& address) {
    return "Diagnostic information has been written to " + strPath +
           ".\nPlease paste it into a mail message and send it to\n\n" + address.strMail + ".";
}
