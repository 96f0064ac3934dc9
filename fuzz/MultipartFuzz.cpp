// SPDX-License-Identifier: GPL-3.0-or-later
// An MJPEG stream as a network camera sends it. The first byte picks the
// size of the pieces the rest arrives in: read whole or in pieces, the
// parts must be the same, none above the cap, and the reader must never
// hold more than a part being read.
#include "FrameCodec.h"
#include "MultipartReader.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr size_t kMaxPart = 4096;

struct SRead {
    std::vector<std::string> parts;
    uint64_t dropped = 0;
};

SRead Read(const uint8_t* data, size_t size, size_t piece) {
    SRead read;
    CMultipartReader reader("frame", kMaxPart, [&](const uint8_t* part, size_t n) {
        if (n > kMaxPart)
            std::abort();
        int32_t w = 0, h = 0;
        CFrameCodec::InspectJpeg(part, n, w, h);
        read.parts.emplace_back(reinterpret_cast<const char*>(part), n);
    });
    for (size_t at = 0; at < size; at += piece) {
        const size_t n = std::min(piece, size - at);
        reader.Feed(data + at, n);
        if (reader.Buffered() > std::max(kMaxPart, CMultipartReader::kMaxHeaderBytes) + 64 + n)
            std::abort();
    }
    read.dropped = reader.Dropped();
    return read;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const size_t piece = 1 + data[0] % 64;
    const SRead whole = Read(data + 1, size - 1, size);
    const SRead pieces = Read(data + 1, size - 1, piece);
    if (whole.parts != pieces.parts || whole.dropped != pieces.dropped)
        std::abort();
    return 0;
}
