// SPDX-License-Identifier: MIT
// Buffered reading of a request from any byte source (a socket, a string, a
// fuzzer), with the server's line rule and an overall deadline.
#pragma once

#include "netlume/Export.h"
#include "IClock.h" // installed beside this header

#include <cstdint>
#include <string>


class IByteSource {
public:
    virtual ~IByteSource() = default;
    // Up to nLength bytes, waiting at most nTimeoutMs: the count, 0 at the
    // end of the stream, -1 on failure or when nothing came in time.
    virtual int Read(char* pBuffer, int nLength, int nTimeoutMs) = 0;
};

// A source over a fixed text, handed out in pieces of at most nChunk bytes.
class CStringSource : public IByteSource {
public:
    explicit CStringSource(std::string strData, int nChunk = 1 << 20)
        : m_strData(std::move(strData)), m_nChunk(nChunk) {}
    int Read(char* pBuffer, int nLength, int nTimeoutMs) override;

private:
    std::string m_strData;
    size_t m_nPos = 0;
    int m_nChunk;
};

class NETLUME_EXPORT CLineReader {
public:
    // nTimeoutMs bounds every single wait on the source.
    explicit CLineReader(IByteSource& source, int nTimeoutMs = 60000);

    // Reads stop when the deadline (milliseconds from now on the clock) has
    // passed, as if the connection had ended. 0 lifts it.
    void SetDeadline(IClock* pClock, uint32_t nMs);
    // The same, counted from the tick nStart (a request's accept).
    void SetDeadline(IClock* pClock, uint32_t nMs, uint32_t nStart);

    // One line into pBuffer (nLength bytes): carriage returns dropped, the
    // line feed replaced by the terminator, a longer line cut after
    // nLength - 1 characters (the next character is lost, the rest comes with
    // the next call). 1 when a line ended, 0 when the stream ended first.
    int GetLine(char* pBuffer, int nLength);
    // The same, giving the length of the line as well, so that a zero byte
    // inside it can be told from its end.
    int GetLine(char* pBuffer, int nLength, int& nLineLength);
    // Up to nCount bytes, buffered ones first; fewer only at the end.
    int Read(char* pBuffer, int nCount);
    // Bytes already buffered and not yet handed out.
    int Buffered() const {
        return m_nEnd - m_nPos + static_cast<int>(m_strPreloaded.size() - m_nPreloadedPos);
    }
    // Bytes received from the source elsewhere: handed out before anything
    // else, deadline or not (they have arrived).
    void Preload(std::string strBytes);

private:
    bool ReadByte(char& c);
    bool Fill();

    IByteSource& m_source;
    int m_nTimeoutMs;
    IClock* m_pClock = nullptr;
    uint32_t m_nDeadlineStart = 0;
    uint32_t m_nDeadlineMs = 0;
    bool m_bEnded = false;
    int m_nPos = 0;
    int m_nEnd = 0;
    std::string m_strPreloaded;
    size_t m_nPreloadedPos = 0;
    char m_buffer[4096];
};
