// SPDX-License-Identifier: GPL-3.0-or-later
// Copies files robustly: opens are retried with a pause, and the safe copy
// replaces its target in one step so that readers (the web server, an upload,
// a browser) never meet a missing or half-written file.
#pragma once

#include "Clock.h"
#include "FileIo.h"

#include <cstdint>
#include <string>
#include <vector>

class CFileCopier {
public:
    static constexpr size_t kBufferSize = 32768;
    static constexpr int kDefaultRetries = 10;
    static constexpr uint32_t kDefaultPauseMs = 50;

    // All pauses go through the clock, so tests count them without waiting.
    explicit CFileCopier(IClock& clock = SystemClock());

    void SetRetries(int nSourceRetries, int nTargetRetries, uint32_t dwPauseMs);

    // Plain copy. Opening the source and then the target is tried up to
    // retries + 2 times each, with retries + 1 pauses. Returns 1 or 0; on a
    // failure during the copy a partly written target stays.
    int CopyFile(const std::string& strTarget, const std::string& strSource);

    // Copies into a temporary file next to the target, flushes it to disk and
    // renames it over the target; a failing rename is retried like a source
    // open. Returns 1 or 0; on failure the target keeps its old content and no
    // temporary file is left behind.
    int SafeCopy(const std::string& strTarget, const std::string& strSource);

    // Why the last CopyFile/SafeCopy returned 0 (empty after a success).
    const std::string& GetLastError() const { return m_strLastError; }
    // The system's reason alone ("No space left on device"), for status
    // lines that already name the files; GetLastError() when there is none.
    std::string GetLastReason() const;

    int GetSourceRetries() const { return m_nSourceRetries; }
    int GetTargetRetries() const { return m_nTargetRetries; }
    uint32_t GetPause() const { return m_dwPauseMs; }

private:
    int OpenWithRetries(const std::string& strPath, int nFlags, int nRetries);
    CFd OpenSource(const std::string& strSource);
    int CopyData(int nSource, int nTarget, const std::string& strTarget,
                 const std::string& strSource);
    int Fail(const std::string& strWhat, const std::string& strPath, int nErrno);

    IClock& m_clock;
    int m_nSourceRetries = kDefaultRetries;
    int m_nTargetRetries = kDefaultRetries;
    uint32_t m_dwPauseMs = kDefaultPauseMs;
    std::vector<char> m_buffer;
    std::string m_strLastError;
    int m_nLastErrno = 0;
};
