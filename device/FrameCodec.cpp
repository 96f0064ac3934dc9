// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameCodec.h"

#include "PixelRows.h"

#include <turbojpeg.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <utility>

namespace {

constexpr int kMaxSide = 8192;
// The BMP grab file goes to the file in pieces of this size.
constexpr uint32_t kBmpChunkBytes = 256 * 1024;

// One compressor and one decompressor per thread, made on first use.
struct STjHandle {
    tjhandle h;
    ~STjHandle() {
        if (h)
            tjDestroy(h);
    }
};
tjhandle Compressor() {
    thread_local STjHandle s_tj{tjInitCompress()};
    return s_tj.h;
}
tjhandle Decompressor() {
    thread_local STjHandle s_tj{tjInitDecompress()};
    return s_tj.h;
}

// The standard Huffman tables of the JPEG standard (Annex K.3), as one DHT
// segment: DC luminance, AC luminance, DC chrominance, AC chrominance.
constexpr uint8_t kStandardDht[] = {
    0xFF, 0xC4, 0x01, 0xA2,
    // DC luminance
    0x00, 0x00, 0x01, 0x05, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
    // AC luminance
    0x10, 0x00, 0x02, 0x01, 0x03, 0x03, 0x02, 0x04, 0x03, 0x05, 0x05, 0x04, 0x04, 0x00, 0x00, 0x01,
    0x7D, 0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61,
    0x07, 0x22, 0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1,
    0xF0, 0x24, 0x33, 0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27,
    0x28, 0x29, 0x2A, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48,
    0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68,
    0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88,
    0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6,
    0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4,
    0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1,
    0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
    0xF8, 0xF9, 0xFA,
    // DC chrominance
    0x01, 0x00, 0x03, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B,
    // AC chrominance
    0x11, 0x00, 0x02, 0x01, 0x02, 0x04, 0x04, 0x03, 0x04, 0x07, 0x05, 0x04, 0x04, 0x00, 0x01, 0x02,
    0x77, 0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61,
    0x71, 0x13, 0x22, 0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xA1, 0xB1, 0xC1, 0x09, 0x23, 0x33, 0x52,
    0xF0, 0x15, 0x62, 0x72, 0xD1, 0x0A, 0x16, 0x24, 0x34, 0xE1, 0x25, 0xF1, 0x17, 0x18, 0x19, 0x1A,
    0x26, 0x27, 0x28, 0x29, 0x2A, 0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47,
    0x48, 0x49, 0x4A, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67,
    0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0x82, 0x83, 0x84, 0x85, 0x86,
    0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4,
    0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2,
    0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6, 0xD7, 0xD8, 0xD9,
    0xDA, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
    0xF8, 0xF9, 0xFA};
static_assert(sizeof kStandardDht == 2 + 0x1A2, "segment length field must match");

} // namespace

bool CFrameCodec::WriteBmp(const SFrame& frame, const CGrabFileWriter::Sink& sink,
                           std::vector<uint8_t>& chunk) {
    // Written here rather than through the general image writer, which
    // emits a pixel at a time; rows go out in pieces that stay in the cache,
    // so the file is never held whole in memory.
    const uint32_t w = static_cast<uint32_t>(frame.width), h = static_cast<uint32_t>(frame.height);
    if (w == 0 || h == 0 || frame.rgb.size() < static_cast<size_t>(w) * h * 3)
        return false;
    const uint32_t stride = (w * 3 + 3) & ~3u;
    constexpr uint32_t offset = 14 + 40;
    const uint32_t imageBytes = stride * h;
    uint8_t header[offset] = {};
    auto put16 = [&](size_t at, uint32_t v) {
        header[at] = static_cast<uint8_t>(v);
        header[at + 1] = static_cast<uint8_t>(v >> 8);
    };
    auto put32 = [&](size_t at, uint32_t v) {
        put16(at, v & 0xFFFF);
        put16(at + 2, v >> 16);
    };
    header[0] = 'B';
    header[1] = 'M';
    put32(2, offset + imageBytes);
    put32(10, offset);
    put32(14, 40); // BITMAPINFOHEADER
    put32(18, w);
    put32(22, h); // positive: rows bottom to top
    put16(26, 1);
    put16(28, 24);
    put32(34, imageBytes);
    put32(38, 2835); // 72 dpi
    put32(42, 2835);

    // The file goes out in pieces of kBmpChunkBytes, header first, each
    // ending where a multiple of that size does in the file: the system
    // fills the file's pages whole, a run of them at a time, which costs it
    // far less than pieces that end part-way through a page. The one row
    // that crosses the end of a piece is built after the piece, in `chunk`.
    chunk.resize(kBmpChunkBytes + stride);
    uint8_t* const spill = chunk.data() + kBmpChunkBytes;
    std::memcpy(chunk.data(), header, offset);
    size_t used = offset;
    for (uint32_t y = 0; y < h; ++y) {
        const uint8_t* src = &frame.rgb[static_cast<size_t>(h - 1 - y) * w * 3];
        const bool bFits = used + stride <= kBmpChunkBytes;
        uint8_t* dst = bFits ? chunk.data() + used : spill;
        CPixelRows::RgbToBgr(src, dst, w);
        std::memset(dst + w * 3, 0, stride - w * 3);
        if (bFits) {
            used += stride;
            if (used == kBmpChunkBytes) {
                if (!sink(chunk.data(), used))
                    return false;
                used = 0;
            }
            continue;
        }
        const size_t first = kBmpChunkBytes - used;
        std::memcpy(chunk.data() + used, spill, first);
        if (!sink(chunk.data(), kBmpChunkBytes))
            return false;
        used = stride - first;
        std::memmove(chunk.data(), spill + first, used);
    }
    return used == 0 || sink(chunk.data(), used);
}

std::vector<uint8_t> CFrameCodec::EncodeJpeg(const SFrame& frame, int quality) {
    std::vector<uint8_t> out;
    tjhandle tj = Compressor();
    if (!tj || frame.width <= 0 || frame.height <= 0 ||
        frame.rgb.size() < static_cast<size_t>(frame.width) * frame.height * 3)
        return out;
    // Full colour resolution at the top qualities, halved chroma below.
    const int subsampling = quality >= 90 ? TJSAMP_444 : TJSAMP_420;
    // A worst-case output buffer kept per thread (the live view encodes every
    // frame on one): only the pages a picture fills are ever touched, and a
    // fresh one per frame would be mapped and faulted in each time.
    thread_local std::unique_ptr<unsigned char[]> s_buffer;
    thread_local unsigned long s_nBuffer = 0;
    const unsigned long bound = tjBufSize(frame.width, frame.height, subsampling);
    if (bound == static_cast<unsigned long>(-1))
        return out;
    if (s_nBuffer < bound) {
        s_buffer.reset(new (std::nothrow) unsigned char[bound]);
        s_nBuffer = s_buffer ? bound : 0;
        if (!s_buffer)
            return out;
    }
    unsigned char* jpeg = s_buffer.get();
    unsigned long size = s_nBuffer;
    if (tjCompress2(tj, frame.rgb.data(), frame.width, 0, frame.height, TJPF_RGB, &jpeg, &size,
                    subsampling, quality, TJFLAG_NOREALLOC) == 0)
        out.assign(jpeg, jpeg + size);
    return out;
}

CFrameCodec::JpegCheck CFrameCodec::InspectJpeg(const uint8_t* data, size_t size, int32_t& width,
                                                int32_t& height) {
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return JpegCheck::NotJpeg;
    // Some cameras pad a picture with a few bytes after its end marker.
    constexpr size_t kPaddingSearched = 64;
    const size_t nFrom = size > kPaddingSearched ? size - kPaddingSearched : 2;
    bool bEnd = false;
    for (size_t i = size - 1; i > nFrom && !bEnd; --i)
        bEnd = data[i - 1] == 0xFF && data[i] == 0xD9;
    if (!bEnd)
        return JpegCheck::Truncated;
    tjhandle tj = Decompressor();
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    if (!tj || tjDecompressHeader3(tj, data, size, &w, &h, &subsampling, &colourspace) != 0 ||
        w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return JpegCheck::Unreadable;
    width = w;
    height = h;
    return JpegCheck::Complete;
}

bool CFrameCodec::DecodeJpeg(SFrame& frame) {
    const std::vector<uint8_t> jpeg = WithHuffmanTables(frame.jpeg);
    tjhandle tj = Decompressor();
    int w = 0, h = 0, subsampling = 0, colourspace = 0;
    // The frame comes from outside: a header may claim any size.
    if (!tj ||
        tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &w, &h, &subsampling, &colourspace) !=
            0 ||
        w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide)
        return false;
    std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
    // A damaged scan still decodes to a picture with a warning; only a
    // fatal error refuses the frame.
    if (tjDecompress2(tj, jpeg.data(), jpeg.size(), rgb.data(), w, 0, h, TJPF_RGB, 0) != 0 &&
        tjGetErrorCode(tj) == TJERR_FATAL)
        return false;
    frame.width = w;
    frame.height = h;
    frame.rgb = std::move(rgb);
    frame.card = SFrame::SCard();
    return true;
}

std::vector<uint8_t> CFrameCodec::WithHuffmanTables(const std::vector<uint8_t>& jpeg) {
    if (jpeg.size() < 4 || jpeg[0] != 0xFF || jpeg[1] != 0xD8)
        return jpeg;
    // Walk the marker segments up to the start of scan.
    size_t pos = 2;
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF) {
        const uint8_t marker = jpeg[pos + 1];
        if (marker == 0xC4)
            return jpeg;
        if (marker == 0xDA) {
            std::vector<uint8_t> out;
            out.reserve(jpeg.size() + sizeof kStandardDht);
            out.insert(out.end(), jpeg.begin(), jpeg.begin() + pos);
            out.insert(out.end(), std::begin(kStandardDht), std::end(kStandardDht));
            out.insert(out.end(), jpeg.begin() + pos, jpeg.end());
            return out;
        }
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        pos += 2 + ((size_t{jpeg[pos + 2]} << 8) | jpeg[pos + 3]);
    }
    return jpeg;
}
