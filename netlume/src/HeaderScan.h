// SPDX-License-Identifier: MIT
// Follows the bytes of a request as they arrive and tells when its header
// is complete as the request reader will see it: a blank line, the line cap
// reached, or more bytes than a header may take before a thread reads it.
#pragma once

#include <cstddef>

class CHeaderScan {
public:
    // Bytes gathered at most before the header goes to a thread anyway.
    static constexpr size_t kMaxGathered = 16384;

    void Feed(const char* pBytes, size_t nCount);
    // Complete, or past the limit: a thread may read it without waiting.
    bool Done() const { return m_bDone; }
    // The header ended at its blank line and not a byte came after it.
    bool Whole() const { return m_bBlankLine && m_nHeaderEnd == m_nBytes; }

private:
    size_t m_nBytes = 0;
    int m_nLines = 0;
    int m_nLineLength = 0;
    bool m_bAfterReturn = false;
    bool m_bDone = false;
    bool m_bBlankLine = false;
    size_t m_nHeaderEnd = 0;
};
