// SPDX-License-Identifier: GPL-3.0-or-later
#include "S3Upload.h"

#include "Clock.h"
#include "FtpUpload.h"
#include "FtpView.h"
#include "NameMatcher.h"
#include "PathUtil.h"
#include "S3Transfer.h"
#include "Settings.h"

namespace {

// Objects under a name that each capture writes again get the configured
// Cache-Control, so viewers and caches fetch the new picture; names that
// change every capture are left to the store's default.
std::string CacheControlFor(const CSettings& settings, bool bOverwritten) {
    // An empty result makes Put leave the header out.
    return bOverwritten ? settings.m_strS3CacheControl : std::string();
}

// Tells whether a name pattern yields the same name for each capture, as the matcher's IsFixed
// reports it.
bool PatternOverwrites(const std::string& strPattern, EPatternTable table) {
    return CNameMatcher(strPattern, table, 0, "").IsFixed();
}

// One entry of the send list. The label points to a string literal, so nothing has to be freed,
// and an empty label is what marks the picture in the send loop.
struct SOneFile {
    std::string strPath;
    std::string strName;
    bool bOverwritten;
    const char* label; // "" for the picture, "INFO file", "Thumbnail file"
};

} // namespace

int S3Upload(CFtpJob& job, IFtpView& view) {
    const CSettings& settings = *job.m_pSettings;
    IClock& clock = job.m_pClock ? *job.m_pClock : SystemClock();

    CS3Location location;
    std::string problem = ParseS3Location(settings.m_strFtpHost, settings.m_strS3Region, location);
    if (!problem.empty()) {
        view.ShowStatus(problem);
        return 0;
    }
    if (settings.IsPasswordUnopened()) {
        const std::string& why = settings.GetPasswordError();
        view.ShowStatus("S3: the stored secret key cannot be unsealed" +
                        (why.empty() ? std::string() : " (" + why + ")") +
                        "; enter it again on the FTP page.");
        return 0;
    }
    if (settings.m_strFtpPassword.empty()) {
        view.ShowStatus("S3: no secret key is set; enter it as the password on the FTP page.");
        return 0;
    }
    if (settings.m_strFtpUser.empty()) {
        view.ShowStatus("S3: no access key id is set; enter it as the user name on the FTP page.");
        return 0;
    }

    view.ShowStatus("S3: storing to " + location.m_strBucketUrl + " as " + settings.m_strFtpUser +
                    " (secret key suppressed)");
    view.SetTitle("S3 sending...");
    CS3Transfer transfer(location, settings.m_strFtpUser, settings.m_strFtpPassword, job.m_options);
    if (settings.m_bFtpUseProxy)
        transfer.SetProxy(settings.m_strFtpProxyName);

    const bool fixedName = settings.m_bFtpUseFileName && !settings.m_strFtpFileName.empty();
    std::vector<SOneFile> files;
    files.push_back(
        {job.m_strOutputPath,
         fixedName ? settings.m_strFtpFileName : GetFileNameOnly(job.m_strOutputPath),
         fixedName || PatternOverwrites(settings.m_strFileName, EPatternTable::OutputName), ""});
    if (settings.m_bWriteInfoFile && settings.m_bFtpSendInfoFile)
        files.push_back(
            {job.m_strInfoFilePath, GetFileNameOnly(job.m_strInfoFilePath), true, "INFO file"});
    if (settings.m_bThumbnailGenerate && settings.m_bFtpSendThumbnail)
        files.push_back(
            {job.m_strThumbnailPath, GetFileNameOnly(job.m_strThumbnailPath),
             PatternOverwrites(settings.m_strThumbnailFileName, EPatternTable::ThumbnailName),
             "Thumbnail file"});

    for (const SOneFile& file : files) {
        const std::string key =
            S3ObjectKey(location.m_strPrefix, settings.m_strFtpDirectory, file.strName);
        const bool picture = *file.label == '\0';
        view.Trace(2, "S3: PUT " + transfer.ObjectUrl(key) + " from " + file.strPath);
        const long long t0 = static_cast<long long>(clock.Now());
        if (!transfer.Put(file.strPath, key, S3ContentType(file.strName),
                          CacheControlFor(settings, file.bOverwritten))) {
            view.ShowStatus("S3: failed to store " + std::string(picture ? "" : file.label) +
                            (picture ? "" : " ") + key + ": " + transfer.GetLastError() + ".");
            ShowTransferLimitReason(job, view, "S3");
            return 0;
        }
        const long long t1 = static_cast<long long>(clock.Now());
        if (picture)
            view.ShowStatus("S3: file transferred successfully. (" +
                            std::to_string(FtpTransferRate(transfer.GetLastSize(), t0, t1)) +
                            " bytes/sec)");
        else
            view.ShowStatus("S3: " + std::string(file.label) + " (" + key +
                            ") transferred successfully.");
    }
    return 1;
}
