// SPDX-License-Identifier: GPL-3.0-or-later
// The one-line info file that tells web pages which picture is current, how
// large it is, when it was taken and how long until the next one.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

class CInfoFileRecord {
public:
    std::string m_strFileName;  // picture file name without directory
    int m_nFileSize = 0;        // bytes
    std::tm m_tmWritten{};      // local time the line is written
    long m_nSecondsToNext = 0;  // until the next capture
    std::string m_strSizeLabel; // "320x240", "640x480", "1500x1125" or "?"

    // "%s %d %s %ld %s" with the date as "%m/%d/%y %H:%M:%S"; no line end.
    std::string Format() const;

    // The label of a picture size: its own text for the three sizes with a
    // label, "?" for any other.
    static std::string GetSizeLabel(int nWidth, int nHeight);

    // Seconds from dwNow until dwLastSnapTick + nSnapInterval seconds, on the
    // wrapping millisecond tick counter; 0 once that moment has passed (a
    // capture that took longer than the interval).
    static long SecondsToNext(uint32_t dwLastSnapTick, int nSnapInterval, uint32_t dwNow);
};

// Where the info file goes: a name with a ':' or a directory separator is
// used as it is (relative names from the current directory); a bare name is
// placed in the picture's directory.
std::string GetInfoFilePath(const std::string& strInfoFileName, const std::string& strOutputPath);
