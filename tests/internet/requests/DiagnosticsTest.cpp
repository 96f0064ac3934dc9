// SPDX-License-Identifier: GPL-3.0-or-later
#include "DiagnosticsReport.h"
#include "FixedClock.h"
#include "Settings.h"
#include "SystemInfo.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

namespace {

std::vector<std::string> SplitCrLf(const std::string& strText) {
    std::vector<std::string> arrLines;
    size_t nPos = 0;
    for (size_t nEnd; (nEnd = strText.find("\r\n", nPos)) != std::string::npos; nPos = nEnd + 2)
        arrLines.push_back(strText.substr(nPos, nEnd - nPos));
    arrLines.push_back(strText.substr(nPos));
    return arrLines;
}

std::tm Local(int nYear, int nMonth, int nDay, int nHour, int nMinute) {
    std::tm t{};
    t.tm_year = nYear - 1900;
    t.tm_mon = nMonth - 1;
    t.tm_mday = nDay;
    t.tm_hour = nHour;
    t.tm_min = nMinute;
    return t;
}

} // namespace

TEST(SystemInformation, LinesForVersionMemoryAndEachFileSystem) {
    SSystemFacts facts;
    facts.strSystem = "Linux";
    facts.strRelease = "6.1.0-13-amd64";
    facts.strVersion = "#1 SMP Debian 6.1.55-1";
    facts.strMachine = "x86_64";
    facts.nFreeMemoryKB = 1234567;
    facts.arrFileSystems = {{"/", 1, 9876543210ULL}, {"/media/cam card", 0, 0}, {"/home", 1, 0}};
    EXPECT_EQ(FormatSystemInformation(facts),
              "Version: Linux 6.1.0-13-amd64 #1 SMP Debian 6.1.55-1 x86_64\r\n"
              "Free Memory: 1234567 KB\r\n"
              "Free Disk Space: 9876543210 KB Free on /\r\n"
              "Free Disk Space: Unavailable\r\n"
              "Free Disk Space: 0 KB Free on /home\r\n");
}

TEST(SystemInformation, MountTableWithoutPseudoFileSystemsOrRepeats) {
    const char* pszMounts = "/dev/sda1 / ext4 rw,relatime 0 0\n"
                            "proc /proc proc rw 0 0\n"
                            "sysfs /sys sysfs rw 0 0\n"
                            "tmpfs /run tmpfs rw 0 0\n"
                            "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
                            "/dev/sdb1 /media/cam\\040card vfat rw 0 0\n"
                            "/dev/sda1 / ext4 rw,relatime 0 0\n"
                            "broken line\n"
                            "server:/x /net/x nfs4 rw 0 0\n";
    EXPECT_EQ(ReadMountPoints(pszMounts),
              (std::vector<std::string>{"/", "/media/cam card", "/net/x"}));
}

TEST(SystemInformation, ReadsThisMachine) {
    CTempDir dir;
    dir.Write("mounts", "none " + dir.Root() +
                            " ext4 rw 0 0\n"
                            "none " +
                            dir.Path("missing") +
                            " ext4 rw 0 0\n"
                            "proc /proc proc rw 0 0\n");
    SSystemFacts facts = CollectSystemFacts(dir.Path("mounts"));
    EXPECT_EQ(facts.strSystem, "Linux");
    EXPECT_GT(facts.nFreeMemoryKB, 0u);
    // The mount point that is not there is skipped, the pseudo one left out.
    ASSERT_EQ(facts.arrFileSystems.size(), 1u);
    EXPECT_EQ(facts.arrFileSystems[0].strMountPoint, dir.Root());
    EXPECT_EQ(facts.arrFileSystems[0].bAvailable, 1);
}

TEST(FileInformation, FormatsTimesSizeAndAttributes) {
    SFileFacts facts;
    facts.created = Local(2026, 1, 2, 3, 4);
    facts.modified = Local(2026, 12, 18, 16, 5);
    facts.accessed = Local(2027, 7, 9, 0, 0);
    facts.nSize = 5000000000LL;
    facts.nAttributes = 0x11;
    EXPECT_EQ(FormatFileInformation(&facts),
              "created: 1/2/2026 3:4 modified: 12/18/2026 16:5 accessed 7/9/2027 0:0 "
              "size 5000000000 attributes: 17");
    EXPECT_EQ(FormatFileInformation(nullptr), "not available");
    EXPECT_EQ(GetFileInformation("/nonexistent/pictova"), "not available");
}

TEST(FileInformation, ReadsAFilesStatus) {
    CTempDir dir;
    dir.Write("plain", "12345");
    dir.Write(".hidden", "");
    dir.Write("readonly", "x");
    chmod(dir.Path("readonly").c_str(), 0444);
    struct SCase {
        std::string strPath;
        long long nSize;
        int nAttributes;
    } cases[] = {
        {dir.Path("plain"), 5, 0},
        {dir.Path(".hidden"), 0, 0x02},
        {dir.Path("readonly"), 1, 0x01},
        {dir.Root(), -1, 0x10},
    };
    for (const SCase& c : cases) {
        SFileFacts facts;
        ASSERT_EQ(GetFileFacts(c.strPath, &facts), 1) << c.strPath;
        if (c.nSize >= 0) {
            EXPECT_EQ(facts.nSize, c.nSize) << c.strPath;
        }
        EXPECT_EQ(facts.nAttributes, c.nAttributes) << c.strPath;
        EXPECT_GE(facts.modified.tm_year + 1900, 2020) << c.strPath;
    }
}

class SettingsDump : public ::testing::Test {
protected:
    CTempDir m_dir;
    CSettings m_settings{m_dir.Root(), m_dir.Root()};
};

TEST_F(SettingsDump, SectionsLabelsAndValueForms) {
    CSettings& s = m_settings;
    s.m_nDuration = 15;
    s.m_nDurationUnits = 1;
    s.m_bAutoStart = 1;
    s.m_bCustomImageSize = 1;
    s.m_nCustomImageWidth = 352;
    s.m_nCustomImageHeight = 288;
    s.m_nFormat = 2;
    s.m_nRedValue = -5;
    s.m_nGreenValue = 0;
    s.m_nBlueValue = 7;
    s.m_bNegative = 0;
    s.m_nThumbnailWidth = 80;
    s.m_nThumbnailHeight = 60;
    s.m_crCaptionFontColor = 0x00FFFFFF;
    s.m_strFtpHost = "ftp.example.org";
    s.m_strFtpPassword = "s3cret-pw";
    s.m_bFtpUseFileName = 0;
    s.m_strFtpProxyName = "http://proxyuser:proxy-pw@proxy.local:3128";
    s.m_nRasUseNetwork = 0;
    s.m_bRasHangUp = 1;

    CTempDir files;
    files.Write("pictova", "#!");
    std::vector<SProgramFile> arrFiles = {{"pictova: ", files.Path("pictova")},
                                          {"netlume-serve: ", files.Path("netlume-serve")}};
    std::string strDump = BuildSettingsDump(s, "Test card", "1.0", arrFiles);

    EXPECT_EQ(strDump.find("s3cret-pw"), std::string::npos);
    EXPECT_EQ(strDump.find("proxy-pw"), std::string::npos);

    std::vector<std::string> arrLines = SplitCrLf(strDump);
    ASSERT_FALSE(arrLines.empty());
    EXPECT_EQ(arrLines.back(), ""); // every line, the last one too, ends in CR LF
    std::vector<std::string> arrLabels;
    for (const std::string& strLine : arrLines) {
        size_t nColon = strLine.find(": ");
        arrLabels.push_back(nColon == std::string::npos ? strLine : strLine.substr(0, nColon + 2));
    }
    // Schedule Periods is a multi-line text of its own; keep only labels.
    std::vector<std::string> arrWanted = {"INTERFACE",
                                          "Interface: ",
                                          "Version: ",
                                          "",
                                          "Duration: ",
                                          "Autostart: ",
                                          "Size: ",
                                          "Format: ",
                                          "RGB: ",
                                          "Contrast: ",
                                          "Brightness: ",
                                          "Negative: ",
                                          "Snappy Port: ",
                                          "Snappy Mode: ",
                                          "Use Offline Image: ",
                                          "OffLine File: ",
                                          "Schedule Set: ",
                                          "Schedule Days: ",
                                          "Schedule Periods: "};
    ASSERT_GE(arrLabels.size(), arrWanted.size());
    EXPECT_EQ(std::vector<std::string>(arrLabels.begin(), arrLabels.begin() + arrWanted.size()),
              arrWanted);
    size_t nAfterPeriods =
        std::find(arrLabels.begin(), arrLabels.end(), "Directory: ") - arrLabels.begin();
    std::vector<std::string> arrRest = {"Directory: ",
                                        "File Name: ",
                                        "Counter Value: ",
                                        "Include Extensions: ",
                                        "Wrap Image Counter: ",
                                        "Wrap Counter: ",
                                        "Write Info File: ",
                                        "Info File Name: ",
                                        "Draw Caption: ",
                                        "Caption: ",
                                        "Caption Orientation: ",
                                        "Caption Color: ",
                                        "Draw Background: ",
                                        "Background Color: ",
                                        "Create Thumbnails: ",
                                        "Thumbnail Directory: ",
                                        "Thumbnail File Name: ",
                                        "Thumbnail Dimensions: ",
                                        "Include Thumbnail Extensions: ",
                                        "File Retry Count: ",
                                        "File Retry MSec: ",
                                        "",
                                        "HTTP, FTP and RAS",
                                        "HTTP Enabled: ",
                                        "HTTP Port: ",
                                        "HTTP Root: ",
                                        "HTTP System Name: ",
                                        "HTTP Default File Name: ",
                                        "FTP Enabled: ",
                                        "FTP Host: ",
                                        "FTP User: ",
                                        "FTP Directory: ",
                                        "FTP Use Output File Name: ",
                                        "FTP File Name: ",
                                        "FTP Proxy Enabled: ",
                                        "FTP Proxy: ",
                                        "FTP Send Info File: ",
                                        "FTP Send Thumbnail: ",
                                        "FTP Rename: ",
                                        "RAS Use Network: ",
                                        "RAS Entry Name: ",
                                        "RAS Hangup: ",
                                        "",
                                        "TIMESTAMPS",
                                        "pictova: ",
                                        "netlume-serve: ",
                                        ""};
    ASSERT_LT(nAfterPeriods, arrLabels.size());
    EXPECT_EQ(std::vector<std::string>(arrLabels.begin() + nAfterPeriods, arrLabels.end()),
              arrRest);

    for (const char* pszLine :
         {"Interface: Test card", "Version: 1.0", "Duration: 15 MINUTES", "Autostart: YES",
          "Size: 352 x 288", "Format: JPG", "RGB: RED -5 GREEN 0 BLUE 7", "Negative: NO",
          "Thumbnail Dimensions: 80 x 60", "Caption Color: 16777215", "FTP Host: ftp.example.org",
          "FTP Use Output File Name: YES", "FTP Proxy: http://proxyuser:********@proxy.local:3128",
          "RAS Use Network: YES", "RAS Hangup: YES", "netlume-serve: not available"})
        EXPECT_NE(std::find(arrLines.begin(), arrLines.end(), pszLine), arrLines.end()) << pszLine;
    auto itExe = std::find_if(arrLines.begin(), arrLines.end(), [](const std::string& l) {
        return l.rfind("pictova: created: ", 0) == 0;
    });
    ASSERT_NE(itExe, arrLines.end());
    EXPECT_NE(itExe->find(" size 2 attributes: 0"), std::string::npos) << *itExe;
}

TEST(DiagnosticsReport, WholeText) {
    SProblemReport report;
    report.strName = "Ann Example";
    report.strEmail = "ann@example.org";
    report.strPhone = "+1 555 0100";
    report.strProblemType = kProblemTypes[1];
    report.bRepeatable = 1;
    report.strDescription = "Black pictures after midnight";
    report.strSystemInformation = "Version: Linux 6.1\r\nFree Memory: 1 KB\r\n";
    report.strSettingsDump = "INTERFACE\r\nInterface: x\r\n";
    CFixedLocalClock clock(2026, 12, 18, 16, 5, 9);
    EXPECT_EQ(BuildReportText(report, clock),
              "PICTOVA DIAGNOSTIC SUPPORT\r\n"
              "Generated: 12/18/26 04:05:09 PM\r\n"
              "\r\n"
              "Submitted by: Ann Example\r\n"
              "E-mail address: ann@example.org\r\n"
              "Contact phone number(s): +1 555 0100\r\n"
              "\r\n"
              "Problem type: Operational Difficulty\r\n"
              "Problem repeatable: YES\r\n"
              "Problem description: Black pictures after midnight\r\n"
              "\r\n"
              "SYSTEM INFORMATION: \r\n"
              "Version: Linux 6.1\r\nFree Memory: 1 KB\r\n"
              "\r\n"
              "\r\n"
              "INTERFACE\r\nInterface: x\r\n"
              "\r\n"
              "*** END ***");
}

TEST(DiagnosticsReport, GeneratedTimeAroundNoonAndMidnight) {
    struct SCase {
        int nHour;
        const char* pszWanted;
    } cases[] = {{0, "12:00:00 AM"}, {11, "11:00:00 AM"}, {12, "12:00:00 PM"}, {23, "11:00:00 PM"}};
    for (const SCase& c : cases) {
        CFixedLocalClock clock(2001, 2, 3, c.nHour, 0, 0);
        std::string strText = BuildReportText(SProblemReport{}, clock);
        EXPECT_NE(strText.find(std::string("Generated: 02/03/01 ") + c.pszWanted + "\r\n"),
                  std::string::npos)
            << c.nHour;
    }
}

TEST(DiagnosticsReport, DefaultsOfTheProblemFields) {
    SProblemReport report;
    EXPECT_EQ(report.strProblemType, "Critical Failure (bug)");
    EXPECT_EQ(report.strDescription, "Enter in a description of your problem here");
    EXPECT_EQ(report.bRepeatable, 0);
    EXPECT_EQ(std::string(kProblemTypes[3]), "Suggestion");
}

TEST(DiagnosticsDelivery, FormKeepsTheAddressAsTypedAndEncodesTheReport) {
    EXPECT_EQ(BuildReportForm("a&b=c@example.org", "line 1\r\nx=1&y?"),
              "EMAIL=a&b=c@example.org&DATA=line+1%0d%0ax=1%26y%3f");
}

TEST(DiagnosticsDelivery, SupportAddress) {
    struct SCase {
        std::string strServer, strMail, strHost;
        uint16_t nPort;
        std::string strWantedMail;
    } cases[] = {
        {"", "", kDefaultSupportServer, 80, kDefaultSupportMail},
        {"help.example.org", "help@example.org", "help.example.org", 80, "help@example.org"},
        {"127.0.0.1:8080", "", "127.0.0.1", 8080, kDefaultSupportMail},
        {"host:99999", "", "host:99999", 80, kDefaultSupportMail},
    };
    for (const SCase& c : cases) {
        SSupportAddress address = MakeSupportAddress(c.strServer, c.strMail);
        EXPECT_EQ(address.strServer, c.strHost) << c.strServer;
        EXPECT_EQ(address.nPort, c.nPort) << c.strServer;
        EXPECT_EQ(address.strMail, c.strWantedMail) << c.strServer;
        EXPECT_EQ(address.strPath, "/cgi/pictova_diags.asp");
    }
}

TEST(DiagnosticsDelivery, ClipboardMessage) {
    SUserMessage message = ClipboardReportMessage(MakeSupportAddress("", "help@example.org"));
    EXPECT_EQ(message.strText, "Diagnostic information has been copied to the Windows clipboard.\n"
                               "Please paste it into a mail message and send it to\n\n"
                               "help@example.org.");
    EXPECT_EQ(message.strTitle, "Clipboard contains diagnostic information");
    EXPECT_EQ(message.eIcon, EMessageIcon::Exclamation);
}

TEST(DiagnosticsDelivery, HeadlessReportFile) {
    CTempDir dir;
    CFixedLocalClock clock(2026, 12, 18, 16, 5, 9);
    std::string strPath = WriteReportFile("the report", dir.Root(), clock);
    EXPECT_EQ(strPath, dir.Path("pictova-diagnostics-20261218-160509.txt"));
    EXPECT_EQ(dir.Read("pictova-diagnostics-20261218-160509.txt"), "the report");
    struct stat st {};
    ASSERT_EQ(stat(strPath.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    std::string strError;
    EXPECT_EQ(WriteReportFile("x", dir.Path("no/such/dir"), clock, &strError), "");
    EXPECT_FALSE(strError.empty());
}
