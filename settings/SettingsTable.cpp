// SPDX-License-Identifier: GPL-3.0-or-later
#include "SettingsTable.h"

#include <climits>
#include <cstdio>

namespace {

using S = CSettings;
using F = SettingField;

// Holds the one table of stored settings, in which a row ties a section and key of the profile to
// a type, a default and a member of CSettings. Small helpers make the rows, Build lists them in
// order, and SettingsFields() builds the list once and hands out the same one from then on. The
// loops in CSettings walk it to set defaults, load, save and dump, with the row's type deciding
// which member they follow. Some rows also carry a report label and a function that turns the
// record into text, and SettingFor finds the row of an int member.
F I(const char* sec, const char* key, int def, int S::*m, int flags = F::None) {
    return {sec, key, F::Int, def, "", m, nullptr, 0, flags};
}
// Bool members are plain ints, and CSettings loads and saves them just like Int rows, so the
// stored number is not reduced to 0 or 1.
F B(const char* sec, const char* key, int def, int S::*m, int flags = F::None) {
    // The initializer goes by position: section, key, type, number default, text default, int
    // member, string member, day index, flags. A change in the order of SettingField's members has
    // to be followed in all these helpers and in the rows written out in Build.
    return {sec, key, F::Bool, def, "", m, nullptr, 0, flags};
}
// Takes no flags, so a colour row can be neither read-only nor optional. The value is one integer
// in 0x00BBGGRR order: the caption font default 16711680 is 0xFF0000, which means blue 255, green
// 0 and red 0.
F C(const char* sec, const char* key, int def, int S::*m) {
    return {sec, key, F::Colour, def, "", m, nullptr, 0, F::None};
}
// The int member stays null and the string member is set, the reverse of the helpers above.
// CSettings picks the pointer by the row's type without testing it for null, so type and pointer
// must agree.
F T(const char* sec, const char* key, const char* def, std::string S::*m, int flags = F::None) {
    return {sec, key, F::String, 0, def, nullptr, m, 0, flags};
}
// Days live in the array m_bDays, which a pointer to a single member cannot index, so the row
// carries an index instead: 0 is Monday and 6 is Sunday, and an index past 6 would run off the
// array. The default of 1 leaves a new profile with all seven days on.
F D(const char* key, int day) {
    return {"Schedule", key, F::Day, 1, "", nullptr, nullptr, day, F::None};
}

// The report's composed values.
template <typename... Args> std::string Format(const char* pszFormat, Args... args) {
    char szBuffer[128];
    // Longer text is cut to 127 characters plus the terminator. The arguments go through C
    // varargs, so a std::string has to be passed as c_str(), and the conversions in the format
    // must match the argument types.
    std::snprintf(szBuffer, sizeof szBuffer, pszFormat, args...);
    return szBuffer;
}
std::string DurationText(const S& s) {
    // A duration of 5 with units 1 reads "5 MINUTES". The string returned by GetUnitsName lives
    // until the end of the full expression, so its c_str() is still good inside the call.
    return Format("%d %s", s.m_nDuration, s.GetUnitsName().c_str());
}
std::string SizeText(const S& s) {
    // Goes through the getters, so the report shows the size in effect: with Custom Image Size on,
    // the custom pair replaces Image Width and Image Height, although this text hangs on the Image
    // Width row.
    return Format("%d x %d", s.GetImageWidth(), s.GetImageHeight());
}
// A stored number outside 0 to 5 is reported as "unknown" rather than left out.
std::string FormatText(const S& s) {
    return s.GetFormatName();
}
std::string RgbText(const S& s) {
    // Three settings share one report line, so only the Red Value row carries it. The text gives
    // red, green, blue, while the rows in the table run red, blue, green.
    return Format("RED %d GREEN %d BLUE %d", s.m_nRedValue, s.m_nGreenValue, s.m_nBlueValue);
}
// Attached to the Monday row but covers the whole week; the other six day rows have no report text
// of their own.
std::string DaysText(const S& s) {
    return s.GetDaysText();
}
// Gives one line per period, each ended by CR LF, so the report value can span several lines and
// is empty when no periods are set.
std::string PeriodsText(const S& s) {
    return s.GetPeriodsText();
}
// Reads the members directly, since thumbnails have no custom size switch as pictures do.
std::string ThumbnailSizeText(const S& s) {
    return Format("%d x %d", s.m_nThumbnailWidth, s.m_nThumbnailHeight);
}
// "user:secret@proxy:8080" -> "user:********@proxy:8080": a password kept in
// the proxy address must not travel in a report.
std::string ProxyText(const S& s) {
    const std::string& strProxy = s.m_strFtpProxyName;
    size_t nStart = strProxy.find("://");
    nStart = nStart == std::string::npos ? 0 : nStart + 3;
    // The last '@' ends the login, because a password may itself contain one: in "user:a@b@proxy"
    // the secret is "a@b", and stopping at the first '@' would leave "b" in the report.
    size_t nAt = strProxy.rfind('@');
    // Without an '@' behind the scheme there is no login, and the address is reported as it
    // stands.
    if (nAt == std::string::npos || nAt < nStart)
        return strProxy;
    size_t nColon = strProxy.find(':', nStart);
    // A first colon behind the '@' belongs to the port, as in "user@proxy:8080": there is a user
    // but no password, so nothing is masked.
    if (nColon == std::string::npos || nColon > nAt)
        return strProxy;
    // For "user:secret@proxy:8080" the colon is at 4 and the '@' at 11: the first 5 characters are
    // kept, the mask follows, and the rest resumes at the '@'. The mask's length does not depend
    // on the password's.
    return strProxy.substr(0, nColon + 1) + "********" + strProxy.substr(nAt);
}

// The customary anonymous-FTP password. The time page: any HTTPS server's
// answer tells the time in its Date header; the master clock's page of old
// no longer answers, and a profile that holds it gets today's default.
constexpr const char* kDefaultFtpPassword = "guest@";
constexpr const char* kDefaultTimePage = "https://deb.debian.org/";
// Load compares the whole value with this text, so only an exact match is replaced; an address
// that differs in a single character is kept as the user's own choice.
constexpr const char* kRetiredTimePage = "http://tycho.usno.navy.mil/cgi-bin/timer.pl";

// Row order is the order of Load, Save and Dump. The numbers given to Report do not follow it:
// Brightness with 107 stands before Contrast with 106. A stored member without a row would get no
// default and would be neither loaded nor saved. Section and key are the names in existing
// profiles, so renaming one makes Load miss the old value and fall back to the default.
std::vector<F> Build() {
    // Marks the IMAGE rows, which Save passes over while the alternative device is set. A new row
    // in that section needs it too, or it would be written in that case. It combines with Optional
    // by bitwise or, as in the camera controls, whose default kNotSet leaves the key unwritten.
    constexpr int Image = F::DeviceImage;
    // Rows of type Password and List are written out in full because no helper makes them. The
    // List row has neither member pointer, since CSettings handles m_arrPeriods by name, and its
    // key repeats the section. Root Directory shows flags working together: its default lies under
    // the program directory, an empty value in the file gives that default, and Save does not
    // write the key.
    return {
        B("General", "View Images", 0, &S::m_bViewImages),
        I("General", "Duration", 60, &S::m_nDuration).Report(101, "Duration: ", DurationText),
        I("General", "Duration Units", 0, &S::m_nDurationUnits),
        B("General", "Auto Start", 0, &S::m_bAutoStart).Report(102, "Autostart: ", F::Flag),
        B("General", "Continuous", 0, &S::m_bContinuous),
        B("General", "Play Audio", 0, &S::m_bPlayAudio),
        T("General", "Audio File", "", &S::m_strAudioFile),
        B("General", "Custom Image Size", 0, &S::m_bCustomImageSize),
        I("General", "Image Width", 320, &S::m_nImageWidth).Report(103, "Size: ", SizeText),
        I("General", "Image Height", 240, &S::m_nImageHeight),
        I("General", "Custom Image Width", 320, &S::m_nCustomImageWidth).Range(0, INT_MAX),
        I("General", "Custom Image Height", 240, &S::m_nCustomImageHeight).Range(0, INT_MAX),
        I("General", "Format", 2, &S::m_nFormat).Report(104, "Format: ", FormatText),
        I("General", "Image Quality", 75, &S::m_nImageQuality).Range(0, 100),
        B("General", "Grayscale", 0, &S::m_bGrayscale),

        F{"Schedule Periods", "Schedule Periods", F::List, 0, "", nullptr, nullptr, 0, F::None}
            .Report(115, "Schedule Periods: ", PeriodsText),

        D("Monday", 0).Report(114, "Schedule Days: ", DaysText),
        D("Tuesday", 1),
        D("Wednesday", 2),
        D("Thursday", 3),
        D("Friday", 4),
        D("Saturday", 5),
        D("Sunday", 6),
        B("Schedule", "Use Schedule", 0, &S::m_bUseSchedule).Report(113, "Schedule Set: ", F::Flag),

        T("Naming", "Directory", "Images", &S::m_strDirectory, F::ProgramSubdir)
            .Report(116, "Directory: ", F::Text),
        T("Naming", "File Name", "capture.jpg", &S::m_strFileName)
            .Report(117, "File Name: ", F::Text),
        I("Naming", "Counter", 0, &S::m_nCounter)
            .Range(0, 999999)
            .Report(118, "Counter Value: ", F::Number),
        B("Naming", "Include Extension", 0, &S::m_bIncludeExtension)
            .Report(119, "Include Extensions: ", F::Flag),
        B("Naming", "Wrap Images", 0, &S::m_bWrapImages)
            .Report(120, "Wrap Image Counter: ", F::Flag),
        I("Naming", "Wrap Count", 0, &S::m_nWrapCount)
            .Range(0, INT_MAX)
            .Report(121, "Wrap Counter: ", F::Number),
        B("Naming", "Write Info File", 0, &S::m_bWriteInfoFile)
            .Report(122, "Write Info File: ", F::Flag),
        T("Naming", "Info File Name", "capture.txt", &S::m_strInfoFileName)
            .Report(123, "Info File Name: ", F::Text),
        // A hundred years: beyond that "keep all" is what is meant.
        I("Naming", "Keep Days", 0, &S::m_nKeepDays).Range(0, 36500),
        I("Naming", "Keep Count", 0, &S::m_nKeepCount).Range(0, INT_MAX),

        I("WEB Server", "Port", 80, &S::m_nServerPort)
            .Range(1, 9999)
            .Report(202, "HTTP Port: ", F::Number),
        B("WEB Server", "Enable", 0, &S::m_bServerEnabled).Report(201, "HTTP Enabled: ", F::Flag),
        T("WEB Server", "Index Page", "index.html", &S::m_strServerIndexPage)
            .Report(205, "HTTP Default File Name: ", F::Text),
        T("WEB Server", "System Name", "127.0.0.1", &S::m_strServerSystemName)
            .Report(204, "HTTP System Name: ", F::Text),
        T("WEB Server", "Root Directory", "WebDocs", &S::m_strServerRootDir,
          F::ReadOnly | F::ProgramSubdir | F::EmptyIsDefault)
            .Report(203, "HTTP Root: ", F::Text),
        T("WEB Server", "Listen Address", "", &S::m_strServerListenAddress),
        B("WEB Server", "Live View", 0, &S::m_bLiveView),
        I("WEB Server", "Live Rate", 10, &S::m_nLiveRate).Range(1, 30),
        I("WEB Server", "Live Max Clients", 32, &S::m_nLiveMaxClients).Range(1, 1000),
        B("WEB Server", "Live Caption", 0, &S::m_bLiveCaption),
        I("WEB Server", "Live Per Address", 4, &S::m_nLivePerAddress).Range(0, 1000),
        T("WEB Server", "Trusted Proxies", "127.0.0.1 ::1", &S::m_strTrustedProxies),
        B("WEB Server", "Log Forwarded Address", 0, &S::m_bLogForwardedAddress),
        T("WEB Server", "Access", "", &S::m_strServerAccess),
        B("WEB Server", "Allow Plain Login", 0, &S::m_bAllowPlainLogin),
        I("WEB Server", "HTTPS Port", 0, &S::m_nServerHttpsPort).Range(0, 65535),
        T("WEB Server", "Certificate File", "", &S::m_strServerCertFile),
        T("WEB Server", "Key File", "", &S::m_strServerKeyFile),
        B("WEB Server", "Redirect HTTP", 0, &S::m_bServerRedirectHttp),
        T("WEB Server", "Extra Formats", "", &S::m_strExtraFormats),
        B("WEB Server", "Metrics", 0, &S::m_bMetrics),
        B("WEB Server", "Control Page", 0, &S::m_bControlPage),

        T("HTML Document", "Document Name", "index.html", &S::m_strDocumentName),
        T("HTML Document", "Template Name", "index.template", &S::m_strTemplateName),
        B("HTML Document", "Use Template", 1, &S::m_bUseTemplate),

        T("FTP", "Host", "", &S::m_strFtpHost).Report(207, "FTP Host: ", F::Text),
        T("FTP", "User", "anonymous", &S::m_strFtpUser).Report(208, "FTP User: ", F::Text),
        {"FTP", "Pwd", F::Password, 0, kDefaultFtpPassword, nullptr, &S::m_strFtpPassword, 0,
         F::None},
        T("FTP", "Directory", "/", &S::m_strFtpDirectory).Report(209, "FTP Directory: ", F::Text),
        T("FTP", "File Name", "", &S::m_strFtpFileName).Report(211, "FTP File Name: ", F::Text),
        B("FTP", "Use File Name", 0, &S::m_bFtpUseFileName)
            .Report(210, "FTP Use Output File Name: ", F::NotFlag),
        B("FTP", "FTP", 0, &S::m_bFtpEnabled).Report(206, "FTP Enabled: ", F::Flag),
        B("FTP", "Send Info File", 0, &S::m_bFtpSendInfoFile)
            .Report(214, "FTP Send Info File: ", F::Flag),
        B("FTP", "Use Proxy", 0, &S::m_bFtpUseProxy).Report(212, "FTP Proxy Enabled: ", F::Flag),
        T("FTP", "Proxy Name", "", &S::m_strFtpProxyName).Report(213, "FTP Proxy: ", ProxyText),
        B("FTP", "Send Thumbnail", 0, &S::m_bFtpSendThumbnail)
            .Report(215, "FTP Send Thumbnail: ", F::Flag),
        B("FTP", "Rename", 0, &S::m_bFtpRename).Report(216, "FTP Rename: ", F::Flag),
        I("FTP", "FTP Passive", 0, &S::m_bFtpPassive),
        T("FTP", "Key File", "", &S::m_strFtpKeyFile),
        T("FTP", "Region", "us-east-1", &S::m_strS3Region),
        T("FTP", "Cache Control", "no-cache", &S::m_strS3CacheControl),
        I("FTP", "Upload Time Limit", 120, &S::m_nUploadTimeLimit).Range(2, 3600),

        I("RAS", "UseNetwork", 0, &S::m_nRasUseNetwork)
            .Report(217, "RAS Use Network: ", F::ZeroFlag),
        B("RAS", "HangUp", 1, &S::m_bRasHangUp).Report(219, "RAS Hangup: ", F::Flag),
        T("RAS", "Entry Name", "", &S::m_strRasEntryName).Report(218, "RAS Entry Name: ", F::Text),

        I("IMAGE", "Red Value", 0, &S::m_nRedValue, Image).Report(105, "RGB: ", RgbText),
        I("IMAGE", "Blue Value", 0, &S::m_nBlueValue, Image),
        I("IMAGE", "Green Value", 0, &S::m_nGreenValue, Image),
        I("IMAGE", "Brightness", 0, &S::m_nBrightness, Image)
            .Report(107, "Brightness: ", F::Number),
        I("IMAGE", "Contrast", 0, &S::m_nContrast, Image).Report(106, "Contrast: ", F::Number),
        B("IMAGE", "Negative", 0, &S::m_bNegative, Image).Report(108, "Negative: ", F::Flag),
        I("IMAGE", "Snappy Port", 1, &S::m_nSnappyPort, Image)
            .Report(109, "Snappy Port: ", F::Number),
        I("IMAGE", "Snappy Mode", 0, &S::m_nSnappyMode, Image)
            .Report(110, "Snappy Mode: ", F::Number),
        T("IMAGE", "Device", "auto", &S::m_strDevice, Image),
        T("IMAGE", "User", "", &S::m_strCameraUser, Image),
        {"IMAGE", "Pwd", F::Password, 0, "", nullptr, &S::m_strCameraPassword, 0, Image},
        I("IMAGE", "Skip Frames", 2, &S::m_nSkipFrames, Image),
        I("IMAGE", "Auto Exposure", S::kNotSet, &S::m_bAutoExposure, Image | F::Optional),
        I("IMAGE", "Exposure", S::kNotSet, &S::m_nExposure, Image | F::Optional),
        I("IMAGE", "Auto White Balance", S::kNotSet, &S::m_bAutoWhiteBalance, Image | F::Optional),
        I("IMAGE", "White Balance Temperature", S::kNotSet, &S::m_nWhiteBalanceTemperature,
          Image | F::Optional),
        I("IMAGE", "Gain", S::kNotSet, &S::m_nGain, Image | F::Optional),
        I("IMAGE", "Sharpness", S::kNotSet, &S::m_nSharpness, Image | F::Optional),
        I("IMAGE", "Backlight Compensation", S::kNotSet, &S::m_nBacklightCompensation,
          Image | F::Optional),
        I("IMAGE", "Power Line Frequency", S::kNotSet, &S::m_nPowerLineFrequency,
          Image | F::Optional),
        I("IMAGE", "Auto Focus", S::kNotSet, &S::m_bAutoFocus, Image | F::Optional),
        I("IMAGE", "Focus", S::kNotSet, &S::m_nFocus, Image | F::Optional),

        I("Advanced", "FileRetryCount", 5, &S::m_nFileRetryCount)
            .Report(135, "File Retry Count: ", F::Number),
        I("Advanced", "FileRetrySleepMSEC", 50, &S::m_nFileRetrySleepMSEC)
            .Report(136, "File Retry MSec: ", F::Number),

        B("Captions", "Draw", 0, &S::m_bCaptionDraw).Report(124, "Draw Caption: ", F::Flag),
        T("Captions", "Text", "Pictova", &S::m_strCaptionText).Report(125, "Caption: ", F::Text),
        T("Captions", "Font Name", "Arial", &S::m_strCaptionFontName),
        I("Captions", "Font Size", 10, &S::m_nCaptionFontSize),
        C("Captions", "Font Color", 16711680, &S::m_crCaptionFontColor)
            .Report(127, "Caption Color: ", F::Number),
        I("Captions", "Orientation", 2, &S::m_nCaptionOrientation)
            .Report(126, "Caption Orientation: ", F::Number),
        B("Captions", "Draw Background", 0, &S::m_bCaptionDrawBackground)
            .Report(128, "Draw Background: ", F::Flag),
        C("Captions", "Background Color", 0, &S::m_crCaptionBackgroundColor)
            .Report(129, "Background Color: ", F::Number),
        I("Captions", "Offset", 10, &S::m_nCaptionOffset, F::ReadOnly),

        T("Thumbnails", "Directory", "Images", &S::m_strThumbnailDirectory, F::ProgramSubdir)
            .Report(131, "Thumbnail Directory: ", F::Text),
        T("Thumbnails", "File Name", "capture_t.jpg", &S::m_strThumbnailFileName)
            .Report(132, "Thumbnail File Name: ", F::Text),
        B("Thumbnails", "Generate", 0, &S::m_bThumbnailGenerate)
            .Report(130, "Create Thumbnails: ", F::Flag),
        I("Thumbnails", "Width", 80, &S::m_nThumbnailWidth)
            .Range(32, 320)
            .Report(133, "Thumbnail Dimensions: ", ThumbnailSizeText),
        I("Thumbnails", "Height", 60, &S::m_nThumbnailHeight).Range(32, 320),
        B("Thumbnails", "Extension", 0, &S::m_bThumbnailExtension)
            .Report(134, "Include Thumbnail Extensions: ", F::Flag),

        T("User Info", "Name", "", &S::m_strUserName),
        T("User Info", "Email", "", &S::m_strUserEmail),
        T("User Info", "Phone", "", &S::m_strUserPhone),

        B("External Control", "Pre Call URL", 0, &S::m_bPreCallUrl),
        T("External Control", "Pre URL", "", &S::m_strPreUrl),
        B("External Control", "Pre Run", 0, &S::m_bPreRun),
        T("External Control", "Pre Run Program", "", &S::m_strPreRunProgram),
        B("External Control", "Post Call URL", 0, &S::m_bPostCallUrl),
        T("External Control", "Post URL", "", &S::m_strPostUrl),
        B("External Control", "Post Run", 0, &S::m_bPostRun),
        T("External Control", "Post Run Program", "", &S::m_strPostRunProgram),

        B("Offline Images", "Enabled", 0, &S::m_bOfflineEnabled)
            .Report(111, "Use Offline Image: ", F::Flag),
        T("Offline Images", "File Name", "", &S::m_strOfflineFileName)
            .Report(112, "OffLine File: ", F::Text),

        B("Atomic Clock", "Sync", 0, &S::m_bClockSync),
        T("Atomic Clock", "URL", kDefaultTimePage, &S::m_strClockUrl).Retires(kRetiredTimePage),
        B("Atomic Clock", "Limit Sync", 0, &S::m_bClockLimitSync),
        I("Atomic Clock", "Limit Hours", 1, &S::m_nClockLimitHours).Range(1, 24),

        B("Timelapse", "Enable", 0, &S::m_bTimelapseEnabled),
        T("Timelapse", "Period", "day", &S::m_strTimelapsePeriod, F::EmptyIsDefault),
        I("Timelapse", "Frame Rate", 25, &S::m_nTimelapseFrameRate).Range(1, 120),
        I("Timelapse", "Every Nth", 1, &S::m_nTimelapseEveryNth).Range(1, 100000),
        T("Timelapse", "Codec", "h264", &S::m_strTimelapseCodec, F::EmptyIsDefault),
        I("Timelapse", "Quality", 23, &S::m_nTimelapseQuality).Range(0, 51),
        T("Timelapse", "Name", "timelapse_%y%o%d_%h%m.mp4", &S::m_strTimelapseName,
          F::EmptyIsDefault),
        I("Timelapse", "Keep Days", 0, &S::m_nTimelapseKeepDays).Range(0, 36500),
        I("Timelapse", "Keep Count", 0, &S::m_nTimelapseKeepCount).Range(0, INT_MAX),
        T("MQTT", "Host", "", &S::m_strMqttHost),
        T("MQTT", "User", "", &S::m_strMqttUser),
        {"MQTT", "Pwd", F::Password, 0, "", nullptr, &S::m_strMqttPassword, 0, F::None},
        T("MQTT", "Topic", "", &S::m_strMqttTopic),
    };
}

} // namespace

const std::vector<SettingField>& SettingsFields() {
    // Built on the first call, which C++ makes safe against two threads arriving at once, and
    // which spares other static objects from depending on initialization order between files. The
    // list is const and lives until the program ends, so references to its rows may be kept.
    static const std::vector<SettingField> fields = Build();
    return fields;
}

// Finds a row by comparing member pointers from the top, so the first match wins. It serves int
// members alone: string, password, day and list rows hold a null int pointer. For the same reason
// pMember must not be null, as null would match the first of those rows instead of reaching the
// fallback.
const SettingField& SettingFor(int CSettings::*pMember) {
    // Returned by reference when no row matches, hence static. Its section and key are empty and
    // both member pointers are null, so a caller can recognise it by the null pInt and must not
    // read a setting through it.
    static const SettingField none{"", "", SettingField::Int, 0, "", nullptr, nullptr, 0, 0};
    for (const SettingField& f : SettingsFields())
        if (f.pInt == pMember)
            return f;
    return none;
}
