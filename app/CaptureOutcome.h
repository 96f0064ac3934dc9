// SPDX-License-Identifier: GPL-3.0-or-later
// What a finished capture and a finished upload tell the program's remote
// faces (metrics, MQTT): plain values, made on the UI thread by the frame.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

enum class ECaptureResult {
    Stored,      // the picture was written and published
    NoCamera,    // no camera to grab from
    GrabFailed,  // the camera gave no frame
    StoreFailed, // the frame could not be written
    NoDirectory, // the output directory could not be made
};

// Where an upload goes: FTP, FTP over TLS, SFTP, an S3 object store.
enum class EUploadProtocol { Ftp, Ftps, Sftp, S3 };

enum class EUploadState {
    None,    // uploads are off, or nothing was stored
    Started, // an upload of this picture began
    Skipped, // the last upload still ran
};

struct SCaptureOutcome {
    ECaptureResult eResult = ECaptureResult::Stored;
    uint32_t dwMillis = 0; // from the start of the capture to its completion
    time_t tSnapTime = 0;  // when it began (wall clock)
    int nCounter = 0;
    int nFileSize = 0;
    std::string strOutputPath;
    EUploadState eUpload = EUploadState::None;
    EUploadProtocol eProtocol = EUploadProtocol::Ftp;
};

// The protocol an upload to the FTP host setting uses.
EUploadProtocol UploadProtocolOf(const std::string& strFtpHost);
const char* UploadProtocolName(EUploadProtocol eProtocol);
