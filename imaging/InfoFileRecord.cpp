// SPDX-License-Identifier: GPL-3.0-or-later
#include "InfoFileRecord.h"

#include "PathUtil.h"

#include <cstdio>

std::string CInfoFileRecord::Format() const {
    char date[32];
    // When the text does not fit, strftime returns 0 and the buffer's content is undefined, so it
    // is made an empty string.
    if (std::strftime(date, sizeof date, "%m/%d/%y %H:%M:%S", &m_tmWritten) == 0)
        date[0] = '\0';
    // The first pass measures the line, so a long file name is not cut. The buffer gets one more
    // byte for the terminator, which the final resize drops.
    const int n = std::snprintf(nullptr, 0, "%s %d %s %ld %s", m_strFileName.c_str(), m_nFileSize,
                                date, m_nSecondsToNext, m_strSizeLabel.c_str());
    std::string line(static_cast<size_t>(n) + 1, '\0');
    std::snprintf(line.data(), line.size(), "%s %d %s %ld %s", m_strFileName.c_str(), m_nFileSize,
                  date, m_nSecondsToNext, m_strSizeLabel.c_str());
    line.resize(static_cast<size_t>(n));
    return line;
}

std::string CInfoFileRecord::GetSizeLabel(int nWidth, int nHeight) {
    if (nWidth == 320 && nHeight == 240)
        return "320x240";
    if (nWidth == 640 && nHeight == 480)
        return "640x480";
    if (nWidth == 1500 && nHeight == 1125)
        return "1500x1125";
    return "?";
}

// With an interval of 60 and 15500 ms gone by, (60000 - 15500) / 1000 gives 44: part seconds are
// dropped.
long CInfoFileRecord::SecondsToNext(uint32_t dwLastSnapTick, int nSnapInterval, uint32_t dwNow) {
    const uint32_t dwInterval = static_cast<uint32_t>(nSnapInterval) * 1000u;
    // Unsigned subtraction stays right across the counter's wrap: from 0xFFFFFF00 to 0x00000100 it
    // gives 512.
    const uint32_t dwElapsed = dwNow - dwLastSnapTick;
    // Without this test the subtraction below would wrap to a huge wait.
    if (dwElapsed > dwInterval)
        return 0;
    return static_cast<long>((dwInterval - dwElapsed) / 1000u);
}

std::string GetInfoFilePath(const std::string& strInfoFileName, const std::string& strOutputPath) {
    // The separator test comes first, so a name with a path never depends on where the picture
    // lies.
    if (strInfoFileName.find_first_of(":/\\") != std::string::npos)
        return strInfoFileName;
    std::string strPath = GetDirectoryPart(strOutputPath);
    // A picture without a directory lies in the current one; joining onto
    // the empty part would name the root instead.
    if (strPath.empty())
        return strInfoFileName;
    return JoinPath(strPath, strInfoFileName);
}
