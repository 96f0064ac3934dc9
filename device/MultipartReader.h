// SPDX-License-Identifier: GPL-3.0-or-later
// Reads a multipart/x-mixed-replace body (an MJPEG stream) as it arrives,
// in pieces of any size: each complete part's body goes to the sink, framed
// by its Content-Length or, without one, by the next boundary. Memory stays
// bounded: a part that outgrows the cap (a boundary that never comes, a
// length beyond it) is dropped and the reader looks for the next boundary.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CMultipartReader {
public:
    static constexpr size_t kMaxHeaderBytes = 16 * 1024;

    // The boundary parameter of a multipart Content-Type ("multipart/x-mixed-replace;
    // boundary=frame", quoted or not); empty when the type is no multipart
    // one or names no boundary.
    static std::string BoundaryOf(const std::string& contentType);

    using Sink = std::function<void(const uint8_t* data, size_t size)>;
    CMultipartReader(const std::string& boundary, size_t nMaxPart, Sink sink);

    void Feed(const uint8_t* data, size_t size);

    uint64_t Parts() const { return m_nParts; }
    // Parts dropped for outgrowing the cap, and part headers that were no headers.
    uint64_t Dropped() const { return m_nDropped; }
    // Bytes held between two Feed calls: at most a part being read.
    size_t Buffered() const { return m_buffer.size(); }

private:
    enum class State { Seek, Headers, Body };

    bool Step(); // one move of the state machine; false when it needs more bytes
    bool SeekDelimiter();
    bool ReadHeaders();
    bool ReadBody();
    size_t FindDelimiter(size_t from) const;
    void Drop();

    std::string m_strDelimiter; // "--" + boundary
    bool m_bDashedBoundary;     // the parameter itself began with "--"
    size_t m_nMaxPart;
    Sink m_sink;

    std::vector<uint8_t> m_buffer;
    size_t m_nStart = 0; // first byte not yet consumed
    size_t m_nScan = 0;  // where the next delimiter search begins
    State m_state = State::Seek;
    size_t m_nBodyStart = 0;
    size_t m_nLength = SIZE_MAX; // SIZE_MAX: no Content-Length
    uint64_t m_nParts = 0;
    uint64_t m_nDropped = 0;
};
