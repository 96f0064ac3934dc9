// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceLog.h"

#include "FileIo.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

// Appends leveled lines to a file, opening it anew for each line so nothing stays open between
// calls, and reads thresholds from text. The threshold is atomic, so Write can test it before
// taking the mutex.
CTraceLog::CTraceLog(std::string strFileName, int nThreshold)
    : m_nThreshold(nThreshold), m_strFileName(std::move(strFileName)) {}

CTraceLog::~CTraceLog() = default;

void CTraceLog::Write(int nLevel, const std::string& strText) {
    if (nLevel > m_nThreshold)
        return;
    std::string strLine = strText + '\n';
    // One write per line on an append-only descriptor: lines from threads and
    // from other processes never interleave within a line.
    std::lock_guard lock(m_mutex);
    CFd fd(::open(m_strFileName.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666));
    if (fd)
        WriteAll(fd.Get(), strLine.data(), strLine.size());
}

int CTraceLog::ParseLevel(const char* pszText, int& nLevel) {
    if (pszText == nullptr || *pszText == '\0')
        return 0;
    char* pEnd = nullptr;
    errno = 0;
    long nValue = std::strtol(pszText, &pEnd, 10);
    // Rejects trailing text such as "2x" and values outside int: where long has 64 bits,
    // 3000000000 parses without an error yet does not fit. nLevel is untouched on failure.
    if (errno != 0 || *pEnd != '\0' || nValue < INT_MIN || nValue > INT_MAX)
        return 0;
    nLevel = static_cast<int>(nValue);
    return 1;
}

int CTraceLog::LevelFromEnvironment(int nDefault) {
    int nLevel = nDefault;
    return ParseLevel(std::getenv("PICTOVA_TRACE"), nLevel) ? nLevel : nDefault;
}
