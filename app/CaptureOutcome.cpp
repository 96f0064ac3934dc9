// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptureOutcome.h"

#include "S3Transfer.h"

#include <strings.h>

EUploadProtocol UploadProtocolOf(const std::string& strFtpHost) {
    if (IsS3Host(strFtpHost))
        return EUploadProtocol::S3;
    if (strncasecmp(strFtpHost.c_str(), "sftp://", 7) == 0)
        return EUploadProtocol::Sftp;
    if (strncasecmp(strFtpHost.c_str(), "ftps://", 7) == 0)
        return EUploadProtocol::Ftps;
    return EUploadProtocol::Ftp;
}

const char* UploadProtocolName(EUploadProtocol eProtocol) {
    switch (eProtocol) {
    case EUploadProtocol::Ftps:
        return "ftps";
    case EUploadProtocol::Sftp:
        return "sftp";
    case EUploadProtocol::S3:
        return "s3";
    case EUploadProtocol::Ftp:
        break;
    }
    return "ftp";
}
