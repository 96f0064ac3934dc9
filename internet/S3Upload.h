// SPDX-License-Identifier: GPL-3.0-or-later
// The upload job's steps when the host names an object store (S3Transfer.h):
// the picture, then the info file and the thumbnail as configured, each one
// PUT with its Content-Type. Rename (FTP) does not apply: a PUT replaces an
// object whole, so no reader ever meets half a picture.
#pragma once

#include "FtpUpload.h"

// Runs the uploads with their status lines. Returns 1 when every file it
// was asked to send was stored; bad settings give one status line and 0
// before anything is sent.
int S3Upload(CFtpJob& job, IFtpView& view);
