// SPDX-License-Identifier: GPL-3.0-or-later
// The upload job that runs on its own thread after each capture: dial up if
// configured, send the picture (then the info file and the thumbnail), set
// the clock from the time page, hang up, and tell the main window it is done.
//
// The main window fills a CFtpJob, sets m_bFtpBusy, and runs
//     std::thread([job] () mutable { FtpThreadProc(job); }).detach();
// m_fnDone stands for WM_FTPTHREADDONE: it is called last, on the upload
// thread, with whether every file was sent, and posts it to the main window
// without waiting.
#pragma once

#include "FtpTransfer.h"

#include <functional>
#include <memory>
#include <string>

class CSettings;
class CRASConnection;
class IClock;
class IFtpView;

struct CFtpJob {
    // The settings the job works with: a copy taken on the main thread when
    // the job starts (m_pOwnSettings keeps it alive), since the user may save
    // the Internet Settings while the upload runs. Nothing writes it meanwhile.
    const CSettings* m_pSettings = nullptr;
    std::shared_ptr<const CSettings> m_pOwnSettings;
    // The capture's files, taken when the job starts: the next capture may
    // replace the main window's paths while this job still runs.
    std::string m_strOutputPath;
    std::string m_strInfoFilePath;
    std::string m_strThumbnailPath;
    IFtpView* m_pView = nullptr;      // null: nothing shown
    IClock* m_pClock = nullptr;       // null: the system clock
    CRASConnection* m_pRas = nullptr; // needed only in dial-up mode
    // Sets the system clock from the time page; returns 1 when it was set.
    // Empty: the program's own clock synchronisation.
    std::function<int(const std::string& strUrl)> m_fnSyncClock;
    std::function<void(bool bSent)> m_fnDone;
    // Transfer details (time-outs, trust files). Passive mode and the SFTP
    // key file come from the settings.
    CFtpOptions m_options;
    std::string m_strTempDir; // local temporary copies; empty: $TMPDIR or /tmp
};

// The thread's entry: dial-up step, FtpUpload, hang-up step, m_fnDone.
// Returns 0.
int FtpThreadProc(CFtpJob& job);

// The upload itself, with every status line and title change; a host that
// names an object store goes to S3Upload. True when the picture and the
// extra files configured all went.
bool FtpUpload(CFtpJob& job);

// The seconds a whole upload job may take: Upload Time Limit (FTP), held to
// its range when the profile says otherwise.
int UploadTimeLimitSeconds(const CSettings& settings);

// After a failed transfer: one line (strWho is "FTP" or "S3") when the job's
// limits ended it, the program stopping or the time limit; none otherwise.
void ShowTransferLimitReason(const CFtpJob& job, IFtpView& view, const std::string& strWho);

// The rate of a transfer of nBytes that started at t0 and ended at t1 (whole
// seconds): a difference under 2 counts as 1.
long long FtpTransferRate(long long nBytes, long long t0, long long t1);
