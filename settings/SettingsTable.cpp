#include "SettingsTable.h"

namespace {

using S = CSettings;
using F = SettingField;

F I(const char* sec, const char* key, int def, int S::*m, int flags = F::None) {
    return {sec, key, F::Int, def, "", m, nullptr, 0, flags};
}
F B(const char* sec, const char* key, int def, int S::*m, int flags = F::None) {
    return {sec, key, F::Bool, def, "", m, nullptr, 0, flags};
}
F C(const char* sec, const char* key, int def, int S::*m) {
    return {sec, key, F::Colour, def, "", m, nullptr, 0, F::None};
}
F T(const char* sec, const char* key, const char* def, std::string S::*m, int flags = F::None) {
    return {sec, key, F::String, 0, def, nullptr, m, 0, flags};
}
F D(const char* key, int day) {
    return {"Schedule", key, F::Day, 1, "", nullptr, nullptr, day, F::None};
}

// The customary anonymous-FTP password and the master clock's time page.
constexpr const char* kDefaultFtpPassword = "guest@";
constexpr const char* kDefaultTimePage = "http://tycho.usno.navy.mil/cgi-bin/timer.pl";

std::vector<F> Build() {
    constexpr int Image = F::DeviceImage;
    return {
        B("General", "View Images", 0, &S::m_bViewImages),
        I("General", "Duration", 60, &S::m_nDuration),
        I("General", "Duration Units", 0, &S::m_nDurationUnits),
        B("General", "Auto Start", 0, &S::m_bAutoStart),
        B("General", "Continuous", 0, &S::m_bContinuous),
        B("General", "Play Audio", 0, &S::m_bPlayAudio),
        T("General", "Audio File", "", &S::m_strAudioFile),
        B("General", "Custom Image Size", 0, &S::m_bCustomImageSize),
        I("General", "Image Width", 320, &S::m_nImageWidth),
        I("General", "Image Height", 240, &S::m_nImageHeight),
        I("General", "Custom Image Width", 320, &S::m_nCustomImageWidth),
        I("General", "Custom Image Height", 240, &S::m_nCustomImageHeight),
        I("General", "Format", 2, &S::m_nFormat),
        I("General", "Image Quality", 75, &S::m_nImageQuality),
        B("General", "Grayscale", 0, &S::m_bGrayscale),

        {"Schedule Periods", "Schedule Periods", F::List, 0, "", nullptr, nullptr, 0, F::None},

        D("Monday", 0),
        D("Tuesday", 1),
        D("Wednesday", 2),
        D("Thursday", 3),
        D("Friday", 4),
        D("Saturday", 5),
        D("Sunday", 6),
        B("Schedule", "Use Schedule", 0, &S::m_bUseSchedule),

        T("Naming", "Directory", "Images", &S::m_strDirectory, F::ProgramSubdir),
        T("Naming", "File Name", "capture.jpg", &S::m_strFileName),
        I("Naming", "Counter", 0, &S::m_nCounter),
        B("Naming", "Include Extension", 0, &S::m_bIncludeExtension),
        B("Naming", "Wrap Images", 0, &S::m_bWrapImages),
        I("Naming", "Wrap Count", 0, &S::m_nWrapCount),
        B("Naming", "Write Info File", 0, &S::m_bWriteInfoFile),
        T("Naming", "Info File Name", "capture.txt", &S::m_strInfoFileName),

        I("WEB Server", "Port", 80, &S::m_nServerPort),
        B("WEB Server", "Enable", 0, &S::m_bServerEnabled),
        T("WEB Server", "Index Page", "index.html", &S::m_strServerIndexPage),
        T("WEB Server", "System Name", "127.0.0.1", &S::m_strServerSystemName),
        T("WEB Server", "Root Directory", "WebDocs", &S::m_strServerRootDir,
          F::ReadOnly | F::ProgramSubdir | F::EmptyIsDefault),
        T("WEB Server", "Listen Address", "", &S::m_strServerListenAddress),
        B("WEB Server", "Live View", 0, &S::m_bLiveView),
        I("WEB Server", "Live Rate", 10, &S::m_nLiveRate),
        I("WEB Server", "Live Max Clients", 32, &S::m_nLiveMaxClients),
        B("WEB Server", "Live Caption", 0, &S::m_bLiveCaption),

        T("HTML Document", "Document Name", "index.html", &S::m_strDocumentName),
        T("HTML Document", "Template Name", "index.template", &S::m_strTemplateName),
        B("HTML Document", "Use Template", 1, &S::m_bUseTemplate),

        T("FTP", "Host", "", &S::m_strFtpHost),
        T("FTP", "User", "anonymous", &S::m_strFtpUser),
        {"FTP", "Pwd", F::Password, 0, kDefaultFtpPassword, nullptr, &S::m_strFtpPassword, 0,
         F::None},
        T("FTP", "Directory", "/", &S::m_strFtpDirectory),
        T("FTP", "File Name", "", &S::m_strFtpFileName),
        B("FTP", "Use File Name", 0, &S::m_bFtpUseFileName),
        B("FTP", "FTP", 0, &S::m_bFtpEnabled),
        B("FTP", "Send Info File", 0, &S::m_bFtpSendInfoFile),
        B("FTP", "Use Proxy", 0, &S::m_bFtpUseProxy),
        T("FTP", "Proxy Name", "", &S::m_strFtpProxyName),
        B("FTP", "Send Thumbnail", 0, &S::m_bFtpSendThumbnail),
        B("FTP", "Rename", 0, &S::m_bFtpRename),
        I("FTP", "FTP Passive", 0, &S::m_bFtpPassive),
        T("FTP", "Key File", "", &S::m_strFtpKeyFile),

        I("RAS", "UseNetwork", 0, &S::m_nRasUseNetwork),
        B("RAS", "HangUp", 1, &S::m_bRasHangUp),
        T("RAS", "Entry Name", "", &S::m_strRasEntryName),

        I("IMAGE", "Red Value", 0, &S::m_nRedValue, Image),
        I("IMAGE", "Blue Value", 0, &S::m_nBlueValue, Image),
        I("IMAGE", "Green Value", 0, &S::m_nGreenValue, Image),
        I("IMAGE", "Brightness", 0, &S::m_nBrightness, Image),
        I("IMAGE", "Contrast", 0, &S::m_nContrast, Image),
        B("IMAGE", "Negative", 0, &S::m_bNegative, Image),
        I("IMAGE", "Snappy Port", 1, &S::m_nSnappyPort, Image),
        I("IMAGE", "Snappy Mode", 0, &S::m_nSnappyMode, Image),
        T("IMAGE", "Device", "auto", &S::m_strDevice, Image),
        I("IMAGE", "Skip Frames", 2, &S::m_nSkipFrames, Image),

        I("Advanced", "FileRetryCount", 5, &S::m_nFileRetryCount),
        I("Advanced", "FileRetrySleepMSEC", 50, &S::m_nFileRetrySleepMSEC),

        B("Captions", "Draw", 0, &S::m_bCaptionDraw),
        T("Captions", "Text", "Pictova", &S::m_strCaptionText),
        T("Captions", "Font Name", "Arial", &S::m_strCaptionFontName),
        I("Captions", "Font Size", 10, &S::m_nCaptionFontSize),
        C("Captions", "Font Color", 16711680, &S::m_crCaptionFontColor),
        I("Captions", "Orientation", 2, &S::m_nCaptionOrientation),
        B("Captions", "Draw Background", 0, &S::m_bCaptionDrawBackground),
        C("Captions", "Background Color", 0, &S::m_crCaptionBackgroundColor),
        I("Captions", "Offset", 10, &S::m_nCaptionOffset, F::ReadOnly),

        T("Thumbnails", "Directory", "Images", &S::m_strThumbnailDirectory, F::ProgramSubdir),
        T("Thumbnails", "File Name", "capture_t.jpg", &S::m_strThumbnailFileName),
        B("Thumbnails", "Generate", 0, &S::m_bThumbnailGenerate),
        I("Thumbnails", "Width", 80, &S::m_nThumbnailWidth),
        I("Thumbnails", "Height", 60, &S::m_nThumbnailHeight),
        B("Thumbnails", "Extension", 0, &S::m_bThumbnailExtension),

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

        B("Offline Images", "Enabled", 0, &S::m_bOfflineEnabled),
        T("Offline Images", "File Name", "", &S::m_strOfflineFileName),

        B("Atomic Clock", "Sync", 0, &S::m_bClockSync),
        T("Atomic Clock", "URL", kDefaultTimePage, &S::m_strClockUrl),
        B("Atomic Clock", "Limit Sync", 0, &S::m_bClockLimitSync),
        I("Atomic Clock", "Limit Hours", 1, &S::m_nClockLimitHours),
    };
}

} // namespace

const std::vector<SettingField>& SettingsFields() {
    static const std::vector<SettingField> fields = Build();
    return fields;
}
