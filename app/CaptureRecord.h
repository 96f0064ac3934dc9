// SPDX-License-Identifier: GPL-3.0-or-later
// One capture as the frame's services see it: where its files are and the
// numbers its name, info file and page are made from. A plain value: the
// frame copies its own members into a record and back on the UI thread, and
// a job works on its record alone.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

struct SCaptureRecord {
    // The picture; the one before it until a new name is made.
    std::string strOutputPath;
    // Set by the info file step for the capture just completed.
    std::string strInfoFilePath;
    std::string strThumbnailPath;
    // The extra web copies of the picture, each named by its format
    // ("scratch/.../Pictova.WEBP"), published beside it.
    std::vector<std::string> extraCopies;

    // Taken from the settings the record was made with.
    int nCounter = 0;
    int nPreviousCounter = 0;
    int nImageWidth = 0;
    int nImageHeight = 0;
    int nFormat = 0;

    int nFileSize = 0;          // bytes of the stored picture
    uint32_t dwSnapTick = 0;    // the tick the capture began at
    int nIntervalSeconds = 0;   // the snap interval it was taken with
    int bOutputUnavailable = 0; // its output directory could not be made
    int bGrabFailed = 0;        // the camera gave no frame
    time_t tSnapTime = 0;       // when the capture began (wall clock)
};
