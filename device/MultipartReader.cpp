// SPDX-License-Identifier: GPL-3.0-or-later
#include "MultipartReader.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <strings.h>

namespace {

std::string Trim(const std::string& s) {
    const size_t b = s.find_first_not_of(" \t");
    if (b == std::string::npos)
        return "";
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The first of "\r\n\r\n" and "\n\n" at or after `from`; npos when neither.
size_t FindBlankLine(const uint8_t* p, size_t size, size_t from, size_t& nEndLength) {
    for (size_t i = from; i + 1 < size; ++i) {
        if (p[i] != '\n')
            continue;
        if (p[i + 1] == '\n') {
            nEndLength = 2;
            return i;
        }
        if (i + 2 < size && p[i + 1] == '\r' && p[i + 2] == '\n') {
            nEndLength = 3;
            return i;
        }
    }
    return std::string::npos;
}

} // namespace

std::string CMultipartReader::BoundaryOf(const std::string& contentType) {
    if (strncasecmp(contentType.c_str(), "multipart/", 10) != 0)
        return "";
    size_t pos = contentType.find(';');
    while (pos != std::string::npos) {
        const size_t next = contentType.find(';', pos + 1);
        const std::string param = Trim(contentType.substr(pos + 1, next - pos - 1));
        if (strncasecmp(param.c_str(), "boundary=", 9) == 0) {
            std::string value = Trim(param.substr(9));
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            // A boundary is at most 70 characters; more is no boundary.
            return value.size() <= 70 ? value : "";
        }
        pos = next;
    }
    return "";
}

CMultipartReader::CMultipartReader(const std::string& boundary, size_t nMaxPart, Sink sink)
    : m_strDelimiter("--" + boundary), m_bDashedBoundary(boundary.rfind("--", 0) == 0),
      m_nMaxPart(nMaxPart), m_sink(std::move(sink)) {
    // Servers that write the parameter with its dashes often write the
    // lines without the two more: "boundary=--frame", then "--frame".
    if (m_bDashedBoundary)
        m_strDelimiter = boundary;
}

void CMultipartReader::Feed(const uint8_t* data, size_t size) {
    m_buffer.insert(m_buffer.end(), data, data + size);
    while (Step()) {
    }
    // What is consumed goes; what is left is at most a part being read.
    if (m_nStart > 0) {
        m_buffer.erase(m_buffer.begin(), m_buffer.begin() + static_cast<ptrdiff_t>(m_nStart));
        m_nScan -= std::min(m_nScan, m_nStart);
        m_nBodyStart -= std::min(m_nBodyStart, m_nStart);
        m_nStart = 0;
    }
}

bool CMultipartReader::Step() {
    switch (m_state) {
    case State::Seek:
        return SeekDelimiter();
    case State::Headers:
        return ReadHeaders();
    case State::Body:
        return ReadBody();
    }
    return false;
}

size_t CMultipartReader::FindDelimiter(size_t from) const {
    if (m_buffer.size() < from + m_strDelimiter.size())
        return std::string::npos;
    const void* hit = ::memmem(m_buffer.data() + from, m_buffer.size() - from,
                               m_strDelimiter.data(), m_strDelimiter.size());
    return hit ? static_cast<const uint8_t*>(hit) - m_buffer.data() : std::string::npos;
}

bool CMultipartReader::SeekDelimiter() {
    const size_t nFrom = std::max(m_nStart, m_nScan);
    const size_t at = FindDelimiter(nFrom);
    if (at == std::string::npos) {
        // Only the tail can still begin a delimiter.
        const size_t keep = m_strDelimiter.size() - 1;
        m_nStart = std::max(m_nStart, m_buffer.size() > keep ? m_buffer.size() - keep : 0);
        m_nScan = m_nStart;
        return false;
    }
    const uint8_t* eol =
        static_cast<const uint8_t*>(std::memchr(m_buffer.data() + at, '\n', m_buffer.size() - at));
    // A delimiter line that never ends is no delimiter.
    const size_t nLine =
        eol ? static_cast<size_t>(eol - m_buffer.data()) - at : m_buffer.size() - at;
    if (nLine > kMaxHeaderBytes) {
        m_nStart = m_nScan = at + 1;
        return true;
    }
    if (!eol) { // the rest of the line is still to come
        m_nStart = at;
        m_nScan = at;
        return false;
    }
    m_nStart = static_cast<size_t>(eol - m_buffer.data()) + 1;
    m_nScan = m_nStart;
    m_state = State::Headers;
    return true;
}

bool CMultipartReader::ReadHeaders() {
    // The headers end at a blank line; a part without headers has it at once.
    size_t nHeadersEnd = m_nStart; // one past the last header line's '\n'
    size_t nBody = std::string::npos;
    if (m_buffer.size() > m_nStart && m_buffer[m_nStart] == '\n') {
        nBody = m_nStart + 1;
    } else if (m_buffer.size() > m_nStart + 1 && m_buffer[m_nStart] == '\r' &&
               m_buffer[m_nStart + 1] == '\n') {
        nBody = m_nStart + 2;
    } else {
        size_t nEnd = 0;
        const size_t at =
            FindBlankLine(m_buffer.data(), m_buffer.size(), std::max(m_nStart, m_nScan), nEnd);
        if (at != std::string::npos) {
            nHeadersEnd = at + 1;
            nBody = at + nEnd;
        }
    }
    if (nBody == std::string::npos || nHeadersEnd - m_nStart > kMaxHeaderBytes) {
        // Without the blank line yet, room is left for its last two bytes,
        // so the pieces a stream comes in never change what is read.
        if (nBody != std::string::npos || m_buffer.size() - m_nStart > kMaxHeaderBytes + 2) {
            ++m_nDropped;
            m_state = State::Seek;
            m_nScan = m_nStart;
            return true;
        }
        m_nScan = m_buffer.size() > 2 ? m_buffer.size() - 2 : 0;
        return false;
    }
    m_nLength = SIZE_MAX;
    const std::string headers(reinterpret_cast<const char*>(m_buffer.data() + m_nStart),
                              nHeadersEnd - m_nStart);
    size_t line = 0;
    while (line < headers.size()) {
        size_t eol = headers.find('\n', line);
        if (eol == std::string::npos)
            eol = headers.size();
        const std::string text = headers.substr(line, eol - line);
        if (strncasecmp(text.c_str(), "Content-Length:", 15) == 0) {
            const std::string value = Trim(text.substr(15, text.find_last_not_of('\r') - 14));
            if (!value.empty() && value.size() <= 19 &&
                std::all_of(value.begin(), value.end(),
                            [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
                m_nLength = std::stoull(value);
        }
        line = eol + 1;
    }
    m_nBodyStart = nBody;
    m_nStart = m_nBodyStart;
    m_nScan = m_nBodyStart;
    m_state = State::Body;
    if (m_nLength != SIZE_MAX && m_nLength > m_nMaxPart)
        Drop();
    return true;
}

bool CMultipartReader::ReadBody() {
    if (m_nLength != SIZE_MAX) {
        if (m_buffer.size() - m_nBodyStart < m_nLength)
            return false;
        ++m_nParts;
        m_sink(m_buffer.data() + m_nBodyStart, m_nLength);
        m_nStart = m_nScan = m_nBodyStart + m_nLength;
        m_state = State::Seek;
        return true;
    }
    const size_t at = FindDelimiter(m_nScan);
    if (at == std::string::npos) {
        // Room for the line end and a delimiter not yet whole.
        if (m_buffer.size() - m_nBodyStart > m_nMaxPart + m_strDelimiter.size() + 2) {
            Drop();
            return true;
        }
        const size_t keep = m_strDelimiter.size() - 1;
        m_nScan =
            std::max(m_nBodyStart, m_buffer.size() > keep ? m_buffer.size() - keep : size_t{0});
        return false;
    }
    size_t end = at;
    if (m_bDashedBoundary && end >= m_nBodyStart + 2 && m_buffer[end - 1] == '-' &&
        m_buffer[end - 2] == '-')
        end -= 2; // the lines carried the two dashes after all
    if (end > m_nBodyStart && m_buffer[end - 1] == '\n')
        --end;
    if (end > m_nBodyStart && m_buffer[end - 1] == '\r')
        --end;
    if (end - m_nBodyStart > m_nMaxPart) {
        Drop();
        return true;
    }
    ++m_nParts;
    m_sink(m_buffer.data() + m_nBodyStart, end - m_nBodyStart);
    m_nStart = m_nScan = at;
    m_state = State::Seek;
    return true;
}

void CMultipartReader::Drop() {
    ++m_nDropped;
    // Start over with the next delimiter after what was read of the part.
    m_nStart = m_nScan = m_nBodyStart;
    m_nLength = SIZE_MAX;
    m_state = State::Seek;
}
