// SPDX-License-Identifier: MIT
// Feeds arbitrary bytes through GetLine and the header parser, in pieces
// whose size the first byte picks, with buffers of several sizes.
#include "netlume/LineReader.h"
#include "netlume/RequestHeaders.h"

#include <cstdint>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const int chunk = 1 + data[0] % 64;
    const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);

    {
        CStringSource source(input, chunk);
        CLineReader reader(source);
        CRequestHeaders headers;
        headers.Read(reader);
        // What is left is the body a gateway would read.
        char body[256];
        while (reader.Read(body, sizeof body) > 0) {
        }
        if (headers.m_strRequestLine.size() >= CRequestHeaders::kLineBuffer)
            __builtin_trap(); // a line never outgrows its buffer
    }
    {
        const int length = 1 + data[0] % 16;
        CStringSource source(input, chunk);
        CLineReader reader(source);
        char line[16];
        for (int i = 0; i < 100000; ++i) {
            std::memset(line, 'Z', sizeof line);
            const int r = reader.GetLine(line, length);
            if (std::memchr(line, '\0', static_cast<size_t>(length)) == nullptr)
                __builtin_trap(); // always terminated within the buffer
            if (!r)
                break;
        }
    }
    CRequestHeaders::ParseIfModifiedSince(input);
    return 0;
}
