// SPDX-License-Identifier: MIT
#include "HeaderScan.h"

#include "netlume/RequestHeaders.h"

void CHeaderScan::Feed(const char* pBytes, size_t nCount) {
    // The line rule of the reader: a carriage return is dropped together
    // with the meaning of the byte after it unless that is a line feed, and
    // a line is cut after kLineBuffer - 1 characters (the next one lost).
    for (size_t i = 0; i < nCount && !m_bDone; ++i) {
        const char c = pBytes[i];
        bool bLineEnd = false;
        if (m_bAfterReturn) {
            m_bAfterReturn = false;
            bLineEnd = c == '\n';
        } else if (c == '\r') {
            m_bAfterReturn = true;
            continue;
        } else {
            bLineEnd = c == '\n';
        }
        if (bLineEnd) {
            if (m_nLineLength == 0) {
                m_bDone = true;
                m_bBlankLine = true;
                m_nHeaderEnd = m_nBytes + i + 1;
                break;
            }
            m_nLineLength = 0;
            ++m_nLines;
        } else if (++m_nLineLength == CRequestHeaders::kLineBuffer) {
            m_nLineLength = 0;
            ++m_nLines;
        }
        if (m_nLines >= CRequestHeaders::kMaxLines)
            m_bDone = true;
    }
    m_nBytes += nCount;
    if (m_nBytes >= kMaxGathered)
        m_bDone = true;
}
