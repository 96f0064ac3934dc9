// SPDX-License-Identifier: MIT
#include "netlume/LineReader.h"

#include "Clock.h"

#include <algorithm>
#include <cstring>

// Reads lines and counted blocks from a byte source through one shared buffer. ReadByte and Read
// both take bytes between m_nPos and m_nEnd and call Fill when none are left, so GetLine and Read
// can be mixed without losing data. Fill hands out preloaded bytes before it asks the source. Once
// the source ends or fails, or the deadline passes, m_bEnded stops further reads from it.
// CStringSource is a source over a string, giving at most m_nChunk bytes a call and 0 at the end.
int CStringSource::Read(char* pBuffer, int nLength, int) {
    if (m_nPos >= m_strData.size())
        return 0;
    const size_t n = std::min(
        {static_cast<size_t>(nLength), static_cast<size_t>(m_nChunk), m_strData.size() - m_nPos});
    std::memcpy(pBuffer, m_strData.data() + m_nPos, n);
    m_nPos += n;
    return static_cast<int>(n);
}

CLineReader::CLineReader(IByteSource& source, int nTimeoutMs)
    : m_source(source), m_nTimeoutMs(nTimeoutMs) {}

void CLineReader::SetDeadline(IClock* pClock, uint32_t nMs) {
    SetDeadline(pClock, nMs, pClock && nMs ? pClock->GetTickCount() : 0);
}

void CLineReader::SetDeadline(IClock* pClock, uint32_t nMs, uint32_t nStart) {
    m_pClock = pClock;
    m_nDeadlineMs = nMs;
    m_nDeadlineStart = nStart;
}

// Puts the bytes ahead of preloaded ones not yet handed out; whatever already lies in m_buffer is
// still read before them.
void CLineReader::Preload(std::string strBytes) {
    m_strPreloaded = std::move(strBytes) + m_strPreloaded.substr(m_nPreloadedPos);
    m_nPreloadedPos = 0;
}

bool CLineReader::Fill() {
    if (m_nPreloadedPos < m_strPreloaded.size()) {
        const size_t n = std::min(sizeof m_buffer, m_strPreloaded.size() - m_nPreloadedPos);
        std::memcpy(m_buffer, m_strPreloaded.data() + m_nPreloadedPos, n);
        m_nPreloadedPos += n;
        if (m_nPreloadedPos == m_strPreloaded.size()) {
            m_strPreloaded.clear();
            m_nPreloadedPos = 0;
        }
        m_nPos = 0;
        m_nEnd = static_cast<int>(n);
        return true;
    }
    if (m_bEnded)
        return false;
    int nWait = m_nTimeoutMs;
    if (m_pClock && m_nDeadlineMs) {
        // Unsigned subtraction survives a wrap of the tick counter: start 0xFFFFFFF0 and now 0x10
        // give 32.
        const uint32_t elapsed = m_pClock->GetTickCount() - m_nDeadlineStart;
        if (elapsed >= m_nDeadlineMs) {
            m_bEnded = true;
            return false;
        }
        // No single read may outlast the deadline: with 30000 ms allowed and 28000 gone, a 5000 ms
        // timeout shrinks to 2000.
        nWait = std::min<int64_t>(nWait, m_nDeadlineMs - elapsed);
    }
    const int n = m_source.Read(m_buffer, sizeof m_buffer, nWait);
    if (n <= 0) {
        m_bEnded = true;
        return false;
    }
    m_nPos = 0;
    m_nEnd = n;
    return true;
}

bool CLineReader::ReadByte(char& c) {
    if (m_nPos == m_nEnd && !Fill())
        return false;
    c = m_buffer[m_nPos++];
    return true;
}

int CLineReader::GetLine(char* pBuffer, int nLength) {
    int nLineLength = 0;
    return GetLine(pBuffer, nLength, nLineLength);
}

// Returns 1 when a newline or a full buffer ends the line, and 0 when the input ends first;
// pBuffer then still holds the terminated partial text.
int CLineReader::GetLine(char* pBuffer, int nLength, int& nLineLength) {
    nLineLength = 0;
    if (nLength < 1)
        return 0;
    int index = 0;
    for (;;) {
        char c;
        if (!ReadByte(c)) {
            pBuffer[index] = '\0';
            nLineLength = index;
            return 0;
        }
        // A carriage return is dropped and the byte after it takes its place, so "A\r\n" yields
        // "A".
        if (c == '\r' && !ReadByte(c)) {
            pBuffer[index] = '\0';
            nLineLength = index;
            return 0;
        }
        pBuffer[index] = c;
        if (c == '\n' || index == nLength - 1) {
            pBuffer[index] = '\0';
            nLineLength = index;
            return 1;
        }
        ++index;
    }
}

// Blocks until nCount bytes have arrived; a smaller result means that Fill had nothing more to
// give.
int CLineReader::Read(char* pBuffer, int nCount) {
    int done = 0;
    while (done < nCount) {
        if (m_nPos == m_nEnd && !Fill())
            break;
        const int n = std::min(nCount - done, m_nEnd - m_nPos);
        std::memcpy(pBuffer + done, m_buffer + m_nPos, n);
        m_nPos += n;
        done += n;
    }
    return done;
}
