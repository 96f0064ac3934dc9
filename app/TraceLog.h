// SPDX-License-Identifier: GPL-3.0-or-later
// Developer trace file. Each call carries a level; a line reaches the file only
// when its level is at or below the threshold (1 unless raised, e.g. by
// --trace N or PICTOVA_TRACE).
#pragma once

#include <atomic>
#include <mutex>
#include <string>

class CTraceLog {
public:
    static constexpr int kDefaultThreshold = 1;
    static constexpr const char* kDefaultFileName = "pictova.out";

    // strFileName is relative to the current directory unless absolute.
    explicit CTraceLog(std::string strFileName = kDefaultFileName,
                       int nThreshold = kDefaultThreshold);
    virtual ~CTraceLog();

    CTraceLog(const CTraceLog&) = delete;
    CTraceLog& operator=(const CTraceLog&) = delete;

    // Appends strText and one line feed when nLevel <= threshold. The file is
    // opened and closed for each line; a file that cannot be written loses the
    // line silently. Safe to call from any thread.
    void Write(int nLevel, const std::string& strText);

    void SetLevel(int nThreshold) { m_nThreshold = nThreshold; }
    int GetLevel() const { return m_nThreshold; }
    const std::string& GetFileName() const { return m_strFileName; }

    // A threshold as given on the command line or in the environment: a
    // decimal integer and nothing else. Returns 1 and sets nLevel, or 0.
    static int ParseLevel(const char* pszText, int& nLevel);
    // The threshold PICTOVA_TRACE asks for, or nDefault when it is unset or
    // not a number.
    static int LevelFromEnvironment(int nDefault = kDefaultThreshold);

private:
    std::atomic<int> m_nThreshold;
    std::string m_strFileName;
    std::mutex m_mutex;
};
