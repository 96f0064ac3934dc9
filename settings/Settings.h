// SPDX-License-Identifier: GPL-3.0-or-later
// The one record of everything the user can configure, stored per profile in
// an INI profile file. Stored fields are public: the configuration pages copy
// them in and out directly, every other part of the program reads them at the
// moment it needs a value. One table (SettingsTable.cpp) lists every stored
// field with its section, key, type and default and drives Load, Save, the
// defaults and Dump.
#pragma once

#include <climits>
#include <map>
#include <string>
#include <utility>
#include <vector>

class IClock;

class CSettings {
public:
    // programDir: the program directory (profiles, registry.ini, WebDocs live
    // there); empty resolves it with ResolveProgramDirectory(""). keyDir: the
    // directory of the per-user key that protects Pwd (FTP); empty uses
    // DefaultKeyDirectory(). clock: local time for IsWithinSchedule; null uses
    // SystemClock(). The constructor makes sure the catalogue has a current
    // profile and resolves m_strProfilePath; it does not load.
    explicit CSettings(const std::string& programDir = {}, const std::string& keyDir = {},
                       IClock* clock = nullptr);

    // Read every stored field from m_strProfilePath (missing keys and a
    // missing or unreadable file give the defaults). Returns 1 when the file
    // was read, 0 when it could not be (the record then holds the defaults).
    int Load();
    // Write every stored field to m_strProfilePath atomically. Returns 1 on
    // success, 0 when the file could not be written (memory is unchanged), or
    // when the FTP password could not be sealed: everything else is then
    // written and Pwd keeps what the file held, never the plain password.
    int Save();
    // Every stored field back to its default.
    void SetDefaults();
    // m_strProfilePath := program dir + fileName, falling back to the file of
    // the "(default)" profile when nothing exists at that path.
    void ResolveProfilePath(const std::string& fileName);

    // Derived values.
    int GetSnapInterval() const;
    int GetImageWidth() const;
    int GetImageHeight() const;
    std::string GetFormatName() const;
    std::string GetFormatExtension() const;
    std::string GetUnitsName() const;
    std::string GetDaysText() const;
    std::string GetPeriodsText() const;
    std::string GetPeriod(int index) const;
    std::string GetProgramPath(const std::string& name) const;
    int IsWithinSchedule() const;
    // Advances Counter (Naming), wrapping when Wrap Images is set; returns
    // the Wrap Images flag.
    int IncrementCounter(int step);

    // Label/value pairs of every stored field in file order, for reports.
    // The label is "Section/Key"; the FTP password is masked.
    std::vector<std::pair<std::string, std::string>> Dump() const;

    // Setters the other parts use.
    void SetUserName(const std::string& s) { m_strUserName = s; }
    void SetUserEmail(const std::string& s) { m_strUserEmail = s; }
    void SetUserPhone(const std::string& s) { m_strUserPhone = s; }
    void SetOfflineEnabled(int b) { m_bOfflineEnabled = b; }
    void SetOfflineFileName(const std::string& s) { m_strOfflineFileName = s; }
    void SetImageSize(int width, int height) {
        m_nImageWidth = width;
        m_nImageHeight = height;
    }
    void SetAltDevice(int b) { m_bAltDevice = b; }
    int GetAltDevice() const { return m_bAltDevice; }
    const std::string& GetProfilePath() const { return m_strProfilePath; }
    const std::string& GetProgramDir() const { return m_strProgramDir; }
    const std::string& GetKeyDir() const { return m_strKeyDir; }

    // ---- Stored fields, in the record's order (Key (Section)). ----
    int m_nCaptionOrientation;             // Orientation (Captions)
    std::string m_strServerSystemName;     // System Name (WEB Server)
    int m_bFtpUseFileName;                 // Use File Name (FTP)
    int m_bFtpEnabled;                     // FTP (FTP)
    std::string m_strFtpFileName;          // File Name (FTP)
    std::string m_strFtpDirectory;         // Directory (FTP)
    std::string m_strFtpPassword;          // Pwd (FTP), plain in memory only
    std::string m_strFtpUser;              // User (FTP)
    std::string m_strFtpHost;              // Host (FTP)
    int m_bIncludeExtension;               // Include Extension (Naming)
    int m_bUseSchedule;                    // Use Schedule (Schedule)
    int m_bGrayscale;                      // Grayscale (General)
    int m_nCounter;                        // Counter (Naming)
    std::string m_strFileName;             // File Name (Naming): output name pattern
    int m_nImageQuality;                   // Image Quality (General)
    int m_nDurationUnits;                  // Duration Units (General)
    int m_nDuration;                       // Duration (General)
    std::string m_strDirectory;            // Directory (Naming): output directory
    int m_nFormat;                         // Format (General)
    int m_bUseTemplate;                    // Use Template (HTML Document)
    std::string m_strDocumentName;         // Document Name (HTML Document)
    int m_bServerEnabled;                  // Enable (WEB Server)
    int m_nServerPort;                     // Port (WEB Server)
    std::string m_strTemplateName;         // Template Name (HTML Document)
    std::string m_strServerRootDir;        // Root Directory (WEB Server), read only
    int m_bAutoStart;                      // Auto Start (General)
    std::string m_strAudioFile;            // Audio File (General)
    int m_bPlayAudio;                      // Play Audio (General)
    int m_nClockLimitHours;                // Limit Hours (Atomic Clock)
    int m_bClockLimitSync;                 // Limit Sync (Atomic Clock)
    int m_bClockSync;                      // Sync (Atomic Clock)
    std::string m_strClockUrl;             // URL (Atomic Clock)
    int m_bFtpRename;                      // Rename (FTP)
    int m_nSnappyPort;                     // Snappy Port (IMAGE)
    int m_nSnappyMode;                     // Snappy Mode (IMAGE)
    int m_bOfflineEnabled;                 // Enabled (Offline Images)
    std::string m_strOfflineFileName;      // File Name (Offline Images)
    std::string m_strUserPhone;            // Phone (User Info)
    std::string m_strUserEmail;            // Email (User Info)
    std::string m_strUserName;             // Name (User Info)
    int m_bThumbnailExtension;             // Extension (Thumbnails)
    std::string m_strThumbnailFileName;    // File Name (Thumbnails)
    std::string m_strThumbnailDirectory;   // Directory (Thumbnails)
    int m_bThumbnailGenerate;              // Generate (Thumbnails)
    int m_nThumbnailHeight;                // Height (Thumbnails)
    int m_nThumbnailWidth;                 // Width (Thumbnails)
    int m_bCustomImageSize;                // Custom Image Size (General)
    int m_nCustomImageWidth;               // Custom Image Width (General)
    int m_nCustomImageHeight;              // Custom Image Height (General)
    int m_nCaptionOffset;                  // Offset (Captions), read only
    int m_nImageHeight;                    // Image Height (General)
    int m_nImageWidth;                     // Image Width (General)
    int m_bCaptionDraw;                    // Draw (Captions)
    std::string m_strCaptionText;          // Text (Captions)
    int m_bCaptionDrawBackground;          // Draw Background (Captions)
    int m_crCaptionFontColor;              // Font Color (Captions), 0x00BBGGRR
    std::string m_strCaptionFontName;      // Font Name (Captions)
    int m_crCaptionBackgroundColor;        // Background Color (Captions), 0x00BBGGRR
    int m_nCaptionFontSize;                // Font Size (Captions)
    int m_nFileRetrySleepMSEC;             // FileRetrySleepMSEC (Advanced)
    int m_nFileRetryCount;                 // FileRetryCount (Advanced)
    std::string m_strFtpProxyName;         // Proxy Name (FTP)
    int m_bFtpSendThumbnail;               // Send Thumbnail (FTP)
    int m_bFtpUseProxy;                    // Use Proxy (FTP)
    int m_bNegative;                       // Negative (IMAGE)
    int m_nBrightness;                     // Brightness (IMAGE)
    int m_nContrast;                       // Contrast (IMAGE)
    int m_nGreenValue;                     // Green Value (IMAGE)
    int m_nBlueValue;                      // Blue Value (IMAGE)
    int m_nRedValue;                       // Red Value (IMAGE)
    int m_bContinuous;                     // Continuous (General)
    std::string m_strRasEntryName;         // Entry Name (RAS)
    int m_nRasUseNetwork;                  // UseNetwork (RAS): 0 network, 1 dial-up
    int m_bRasHangUp;                      // HangUp (RAS)
    int m_bFtpSendInfoFile;                // Send Info File (FTP)
    std::string m_strInfoFileName;         // Info File Name (Naming)
    int m_bWriteInfoFile;                  // Write Info File (Naming)
    int m_nWrapCount;                      // Wrap Count (Naming)
    int m_bWrapImages;                     // Wrap Images (Naming)
    std::string m_strServerIndexPage;      // Index Page (WEB Server)
    int m_bViewImages;                     // View Images (General)
    std::vector<std::string> m_arrPeriods; // Schedule Periods, in file order
    int m_bDays[7];                        // Monday..Sunday (Schedule), Monday = 0
    int m_bPreCallUrl;                     // Pre Call URL (External Control)
    std::string m_strPreUrl;               // Pre URL (External Control)
    int m_bPreRun;                         // Pre Run (External Control)
    std::string m_strPreRunProgram;        // Pre Run Program (External Control)
    int m_bPostCallUrl;                    // Post Call URL (External Control)
    std::string m_strPostUrl;              // Post URL (External Control)
    int m_bPostRun;                        // Post Run (External Control)
    std::string m_strPostRunProgram;       // Post Run Program (External Control)
    // Linux additions.
    std::string m_strDevice;              // Device (IMAGE): auto, v4l2:DEV, test, file:PATH, URL
    std::string m_strCameraUser;          // User (IMAGE): a network camera's login
    std::string m_strCameraPassword;      // Pwd (IMAGE): its password, plain in memory only
    int m_nSkipFrames;                    // Skip Frames (IMAGE): frames dropped before a grab
    int m_bFtpPassive;                    // FTP Passive (FTP): passive-mode fallback
    std::string m_strFtpKeyFile;          // Key File (FTP): SFTP private key path
    std::string m_strServerListenAddress; // Listen Address (WEB Server): empty = every address
    int m_bLiveView;                      // Live View (WEB Server): /live.mjpg and /live.jpg
    int m_nLiveRate;                      // Live Rate (WEB Server): frames per second
    int m_nLiveMaxClients;                // Live Max Clients (WEB Server)
    int m_bLiveCaption;                   // Live Caption (WEB Server): caption on live frames
    int m_nLivePerAddress;           // Live Per Address (WEB Server): streams per client, 0 = any
    std::string m_strTrustedProxies; // Trusted Proxies (WEB Server): their forwarded address counts
    int m_bLogForwardedAddress;    // Log Forwarded Address (WEB Server): in the log and REMOTE_ADDR
    std::string m_strServerAccess; // Access (WEB Server): open, viewers, public pictures
    int m_bAllowPlainLogin;        // Allow Plain Login (WEB Server): passwords over plain HTTP
    int m_nServerHttpsPort;               // HTTPS Port (WEB Server): 0 = no HTTPS
    std::string m_strServerCertFile;      // Certificate File (WEB Server): PEM chain
    std::string m_strServerKeyFile;       // Key File (WEB Server): PEM private key
    int m_bServerRedirectHttp;            // Redirect HTTP (WEB Server): HTTP answers go to HTTPS
    std::string m_strExtraFormats; // Extra Formats (WEB Server): "webp avif" web copies
    int m_bMetrics;                // Metrics (WEB Server): /~metrics for an admin
    int m_bControlPage;            // Control Page (WEB Server): /~control/ for an admin
    std::string m_strMqttHost;     // Host (MQTT): mqtt://host[:port] or mqtts://; empty = off
    std::string m_strMqttUser;     // User (MQTT)
    std::string m_strMqttPassword; // Pwd (MQTT), plain in memory only
    std::string m_strMqttTopic;    // Topic (MQTT): prefix; empty = pictova/<profile>

    // Camera controls (IMAGE), in the camera's own units; each kNotSet while
    // its key is absent, which leaves the camera's own value alone.
    static constexpr int kNotSet = INT_MIN;
    int m_bAutoExposure;            // Auto Exposure: 1 automatic, 0 manual
    int m_nExposure;                // Exposure: absolute exposure time
    int m_bAutoWhiteBalance;        // Auto White Balance
    int m_nWhiteBalanceTemperature; // White Balance Temperature: kelvin
    int m_nGain;                    // Gain
    int m_nSharpness;               // Sharpness
    int m_nBacklightCompensation;   // Backlight Compensation
    int m_nPowerLineFrequency;      // Power Line Frequency: 0 off, 1 50 Hz, 2 60 Hz, 3 auto
    int m_bAutoFocus;               // Auto Focus
    int m_nFocus;                   // Focus: absolute focus position

    // Object-store upload and archive bounds.
    std::string m_strS3Region;       // Region (FTP): the S3 store's signing region
    std::string m_strS3CacheControl; // Cache Control (FTP): objects overwritten every capture
    int m_nUploadTimeLimit;          // Upload Time Limit (FTP): seconds for a whole upload
    int m_nKeepDays;                 // Keep Days (Naming): older pictures removed; 0 keeps all
    int m_nKeepCount;                // Keep Count (Naming): newest kept; 0 keeps all

    // Timelapse films: each stored picture added to the period's film.
    int m_bTimelapseEnabled;           // Enable (Timelapse)
    std::string m_strTimelapsePeriod;  // Period: hour, day, week or schedule
    int m_nTimelapseFrameRate;         // Frame Rate: film frames per second
    int m_nTimelapseEveryNth;          // Every Nth: one stored picture in N is added
    std::string m_strTimelapseCodec;   // Codec: h264, openh264 or av1
    int m_nTimelapseQuality;           // Quality: 0 best .. 51 smallest, CRF-like
    std::string m_strTimelapseName;    // Name: the film's name pattern (picture codes)
    int m_nTimelapseKeepDays;          // Keep Days: older films removed; 0 keeps all
    int m_nTimelapseKeepCount;         // Keep Count: newest films kept; 0 keeps all

    // ---- Values tied to the current profile, not stored in it. ----
    std::string m_strProfileName;        // "(default)" when the catalogue names none
    std::string m_strProfileFileName;    // "PICTOVA.CFG" when the entry has none
    std::string m_strProfileDescription; // empty when none
    int m_nPreviousCounter;              // Counter before the last increment
    std::string m_strProgramDir;         // program directory, ending with '/'
    int m_bAltDevice;                    // device has its own dialogs: IMAGE not written
    std::string m_strProfilePath;        // full path of the profile file in use

    // Why the last Load or Save returned 0, or why the password could not be
    // opened; empty otherwise. Never holds the password.
    const std::string& GetLastError() const { return m_strLastError; }
    // Pwd (FTP) is sealed in the profile but could not be opened (no key,
    // a damaged or different key) and no new password was set: the empty
    // m_strFtpPassword stands for a password nobody knows, not for none.
    int IsPasswordUnopened() const { return IsUnopened("FTP", m_strFtpPassword); }
    // Why it could not be opened; empty when it was.
    const std::string& GetPasswordError() const { return UnopenedError("FTP"); }
    // The same for the camera's Pwd (IMAGE).
    int IsCameraPasswordUnopened() const { return IsUnopened("IMAGE", m_strCameraPassword); }
    const std::string& GetCameraPasswordError() const { return UnopenedError("IMAGE"); }

private:
    std::string m_strKeyDir;
    IClock* m_pClock;
    // A protected Pwd that could not be opened (another key), by section:
    // written back unchanged while no new password is set, so it is not lost.
    struct SUnopened {
        std::string stored;
        std::string error;
    };
    std::map<std::string, SUnopened> m_unopened;
    int IsUnopened(const std::string& section, const std::string& plain) const;
    const std::string& UnopenedError(const std::string& section) const;
    std::string m_strLastError;
};
