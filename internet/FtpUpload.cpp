// SPDX-License-Identifier: GPL-3.0-or-later
#include "FtpUpload.h"

#include "Clock.h"
#include "ClockSync.h"
#include "DialUp.h"
#include "FtpView.h"
#include "PathUtil.h"
#include "RasConnection.h"
#include "S3Transfer.h"
#include "S3Upload.h"
#include "Settings.h"
#include "TempFileCopy.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <sys/stat.h>

namespace {

// Runs one upload job on the calling thread. FtpThreadProc wraps the optional dial-up steps around
// FtpUpload, which picks the object-store path or an FTP session from the host text. On the FTP
// path the picture goes first, then the info file and the thumbnail over the same logged-in
// session, and the first failure ends the job. The job's limits are shared state: FtpUpload fills
// in the deadline before a transfer starts, and the failure paths read the same limits again to
// explain why it stopped. The clock step comes last, after a complete upload.
__attribute__((format(printf, 1, 2))) std::string Format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    va_list copy;
    // The measuring pass uses up the argument list it is given, so it gets a copy and the original
    // stays usable for the writing pass.
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // A format error gives a negative n, which becomes an empty string instead of a huge size.
    std::string out(n > 0 ? static_cast<size_t>(n) : 0, '\0');
    // The extra byte is the terminating zero, which lands on the string's own terminator. For "%d
    // s" with 60, n is 4 and the size passed is 5.
    vsnprintf(out.data(), out.size() + 1, fmt, args);
    va_end(args);
    return out;
}

// A file that cannot be examined counts as 0 bytes, so the rate line shows 0 and the finished
// upload still counts as a success.
long long FileSize(const std::string& strPath) {
    struct stat st {};
    return stat(strPath.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : 0;
}

// Sends one of the extra files (info file, thumbnail). A source that cannot
// be copied is not sent: an empty copy would replace the good remote file.
int SendExtra(CFtpJob& job, IFtpView& view, CFtpTransfer& transfer, IClock& clock,
              const std::string& strSource, const char* failMessage, const char* okPrefix,
              const char* okSuffix) {
    // The copy belongs to this call and has to exist until Upload has returned, because Upload
    // reads it by path.
    CTempFileCopy copy(strSource, job.m_strTempDir, clock);
    const CSettings& settings = *job.m_pSettings;
    if (!copy.IsCopied()) {
        view.Trace(0, "FTP: cannot copy " + strSource + ": " + copy.GetError());
        view.ShowStatus(failMessage);
        return 0;
    }
    // The bytes come from the copy but the remote name comes from the source path, since the copy
    // has a temporary name of its own. The rename choice made for the picture was set on this same
    // session.
    if (!transfer.Upload(copy.GetPath(), settings.m_strFtpDirectory, GetFileNameOnly(strSource))) {
        view.Trace(0, "FTP: " + transfer.GetLastErrorDetail());
        view.ShowStatus(failMessage);
        ShowTransferLimitReason(job, view, "FTP");
        return 0;
    }
    // One operand has to be a std::string here, as two plain char pointers cannot be joined with
    // '+'.
    view.ShowStatus(okPrefix + std::string(" (") + GetBaseName(copy.GetPath()) + ") " + okSuffix);
    return 1;
}

// Shows nothing when the host key was not the cause, so it can be called after every failed
// Connect.
void ShowHostKeyProblem(IFtpView& view, const CFtpTransfer& transfer, const std::string& host) {
    switch (transfer.GetHostKeyProblem()) {
    case FtpHostKeyProblem::Unknown:
        view.ShowStatus("SFTP: the host key of " + host + " is not in " +
                        transfer.GetKnownHostsPath() +
                        "; check its fingerprint and add it (ssh-keyscan) before uploading.");
        break;
    case FtpHostKeyProblem::Changed:
        view.ShowStatus("SFTP: the host key of " + host + " has CHANGED since it was stored in " +
                        transfer.GetKnownHostsPath() + "; not connecting.");
        break;
    case FtpHostKeyProblem::None:
        break;
    }
}

// Stands in for a missing view so that callers need no null checks; Trace keeps the empty body it
// inherits.
class CNullFtpView : public IFtpView {
public:
    void ShowStatus(const std::string&) override {}
    void SetTitle(const std::string&) override {}
};

// The single static object holds no data, so jobs on different threads can share it.
IFtpView& ViewOf(CFtpJob& job) {
    static CNullFtpView none;
    return job.m_pView ? *job.m_pView : none;
}

// The clock synchronisation that follows a complete upload.
void ClockStep(CFtpJob& job, IFtpView& view) {
    const CSettings& settings = *job.m_pSettings;
    // Only cancellation skips this step. A deadline that ran out after the last file was sent does
    // not.
    if (!settings.m_bClockSync || job.m_options.m_limits.Cancelled())
        return;
    view.ShowStatus(
        Format("Atomic Clock: updating clock aginst %s...", settings.m_strClockUrl.c_str()));
    // The outcome is only shown: a failed synchronisation does not turn a complete upload into a
    // failed one.
    int synced = job.m_fnSyncClock ? job.m_fnSyncClock(settings.m_strClockUrl)
                                   : SyncClockFromTimePage(settings.m_strClockUrl);
    view.ShowStatus(synced ? "Atomic Clock: system clock updated."
                           : "Atomic Clock: FAILED to update system clock.");
}

} // namespace

// Values outside 2..3600 move to the nearer end: 0 gives 2, 5000 gives 3600, and 60 stays 60.
int UploadTimeLimitSeconds(const CSettings& settings) {
    return std::clamp(settings.m_nUploadTimeLimit, 2, 3600);
}

void ShowTransferLimitReason(const CFtpJob& job, IFtpView& view, const std::string& strWho) {
    const STransferLimits& limits = job.m_options.m_limits;
    // Cancellation is tested first, so a job that is both cancelled and past its deadline gets a
    // single line naming the cancellation.
    if (limits.Cancelled())
        view.ShowStatus(strWho + ": the upload was cancelled: the program is stopping.");
    else if (limits.Expired())
        view.ShowStatus(Format("%s: the upload did not end within its time limit of %d s "
                               "(Upload Time Limit).",
                               strWho.c_str(), UploadTimeLimitSeconds(*job.m_pSettings)));
}

long long FtpTransferRate(long long nBytes, long long t0, long long t1) {
    long long seconds = t1 - t0;
    // Covers a difference of zero, which would divide by zero, and a negative one from a clock set
    // back during the transfer. The division drops the fraction: 10000 bytes in 3 seconds give
    // 3333, in 0 or 1 second 10000.
    if (seconds < 2)
        seconds = 1;
    return nBytes / seconds;
}

bool FtpUpload(CFtpJob& job) {
    const CSettings& settings = *job.m_pSettings;
    STransferLimits& limits = job.m_options.m_limits;
    // A default time point means that no deadline was set; one supplied by the caller is kept.
    // This comes before the host is examined, so both upload paths run with a deadline.
    if (limits.deadline == STransferLimits::Clock::time_point{})
        limits.deadline =
            STransferLimits::Clock::now() + std::chrono::seconds(UploadTimeLimitSeconds(settings));
    if (IsS3Host(settings.m_strFtpHost)) {
        // The secret is never put into a line, so no scrubbing view here.
        if (!S3Upload(job, ViewOf(job)))
            return false;
        ClockStep(job, ViewOf(job));
        return true;
    }
    IClock& clock = job.m_pClock ? *job.m_pClock : SystemClock();

    const std::string host = settings.m_strFtpHost;
    const std::string user = settings.m_strFtpUser;
    const std::string password = settings.m_strFtpPassword;
    const std::string proxyName = settings.m_strFtpProxyName;
    const int useProxy = settings.m_bFtpUseProxy;
    // Every line below is built from the other settings only: the password
    // goes to the transfer and nowhere else.
    IFtpView& view = ViewOf(job);

    const std::string shownHost = CFtpTransfer::DisplayHost(host);
    if (settings.IsPasswordUnopened()) {
        // Logging in with the empty stand-in would only be refused, or worse,
        // accepted as another account.
        view.ShowStatus("FTP: the stored password cannot be opened (" +
                        settings.GetPasswordError() +
                        "); enter the password again (FTP page, or Pwd in the profile). "
                        "Not connecting to " +
                        shownHost + ".");
        return false;
    }
    view.ShowStatus(Format("FTP: connecting to %s as %s (password suppressed)", shownHost.c_str(),
                           user.c_str()));

    // Copied only now, so that the deadline stored in the job above is included. Passive mode and
    // the key file are then overwritten from the settings.
    CFtpOptions options = job.m_options;
    options.m_bPassive = settings.m_bFtpPassive;
    options.m_strKeyFile = settings.m_strFtpKeyFile;
    CFtpTransfer transfer(host, user, password, useProxy, proxyName, options);
    transfer.SetClock(&clock);
    view.SetTitle("FTP connecting...");

    if (!transfer.Connect()) {
        view.Trace(0, "FTP: " + transfer.GetLastErrorText() + ": " + transfer.GetLastErrorDetail());
        if (transfer.IsLoginRefused())
            view.ShowStatus(Format("FTP: %s refused the login as %s (wrong user name or password).",
                                   shownHost.c_str(), user.c_str()));
        else
            view.ShowStatus("FTP: failed to connect to host!");
        // Adds a line to the general failure message only for an unknown or changed host key.
        ShowHostKeyProblem(view, transfer, shownHost);
        ShowTransferLimitReason(job, view, "FTP");
        return false;
    }

    view.ShowStatus("FTP: creating copy of captured image file.");
    // The upload and the later size measurement both use this copy, so they agree even if the
    // capture file is overwritten meanwhile.
    CTempFileCopy picture(job.m_strOutputPath, job.m_strTempDir, clock);

    const std::string remoteDir = settings.m_strFtpDirectory;
    // The configured name needs both its switch and a non-empty text; otherwise the name is taken
    // from the capture's path.
    std::string remoteName = settings.m_bFtpUseFileName && !settings.m_strFtpFileName.empty()
                                 ? settings.m_strFtpFileName
                                 : GetFileNameOnly(job.m_strOutputPath);
    view.ShowStatus(Format("FTP: src = %s destDir = %s destFile = %s", picture.GetPath().c_str(),
                           remoteDir.c_str(), remoteName.c_str()));
    view.SetTitle("FTP sending...");

    // Timing starts after login and local copying, and ends before the extra files, so the rate
    // covers the picture alone.
    long long t0 = static_cast<long long>(clock.Now());
    transfer.SetRename(settings.m_bFtpRename);
    int sent = 0;
    uint32_t errorCode = 0;
    if (!picture.IsCopied()) {
        // Sending the empty reservation would replace the good remote picture.
        view.Trace(0, "FTP: cannot copy " + job.m_strOutputPath + ": " + picture.GetError());
        // The number shown to the user has two sources: errno when the local copy failed, the
        // transfer's own code when sending failed.
        errorCode = static_cast<uint32_t>(picture.GetErrno());
    } else if (transfer.Upload(picture.GetPath(), remoteDir, remoteName)) {
        sent = 1;
    } else {
        errorCode = transfer.GetLastErrorCode();
        view.Trace(0, "FTP: " + transfer.GetLastErrorDetail());
    }
    if (!sent) {
        view.ShowStatus(
            Format("FTP: failed to transfer file (error code %ld).", static_cast<long>(errorCode)));
        ShowTransferLimitReason(job, view, "FTP");
        return false;
    }
    long long t1 = static_cast<long long>(clock.Now());
    view.ShowStatus(Format("FTP: file transferred successfully. (%lld bytes/sec)",
                           FtpTransferRate(FileSize(picture.GetPath()), t0, t1)));

    // Each extra file needs two switches, one for producing it and one for sending it. A
    // switched-off file is no failure, but a failed one makes the whole job report false although
    // the picture is already on the host.
    if (settings.m_bWriteInfoFile && settings.m_bFtpSendInfoFile &&
        !SendExtra(job, view, transfer, clock, job.m_strInfoFilePath,
                   "FTP: failed to transfer INFO file.", "FTP: INFO file",
                   "transferred successfully."))
        return false;
    if (settings.m_bThumbnailGenerate && settings.m_bFtpSendThumbnail &&
        !SendExtra(job, view, transfer, clock, job.m_strThumbnailPath,
                   "FTP: failed to transfer thumbnail file.", "FTP: Thumbnail file",
                   "transferred successfully."))
        return false;

    ClockStep(job, view);
    // The temporary copies go with their objects, then the transfer closes
    // the connection.
    return true;
}

int FtpThreadProc(CFtpJob& job) {
    const CSettings& settings = *job.m_pSettings;
    const bool dialUp = settings.m_nRasUseNetwork != 0;
    if (dialUp && job.m_pRas)
        ConnectDialUp(settings, *job.m_pRas, ViewOf(job));
    bool bSent = false;
    // In dial-up mode the readiness check decides whether to send, not the outcome of the dialling
    // step. Without a connection object nothing is sent and bSent stays false.
    if (!dialUp || (job.m_pRas && IsNetworkReady(settings, *job.m_pRas)))
        bSent = FtpUpload(job);
    // Runs after a failed or skipped upload as well, so the line is not left to the success path.
    if (dialUp && job.m_pRas)
        HangUpDialUp(settings, *job.m_pRas, ViewOf(job));
    // Called after the hang-up step, and also when nothing was sent, so the receiver hears about
    // the end of every job.
    if (job.m_fnDone)
        job.m_fnDone(bSent);
    return 0;
}
