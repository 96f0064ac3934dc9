// SPDX-License-Identifier: GPL-3.0-or-later
// Reading and writing picture files for the picture component. Pixels are
// kept as one 32-bit word per pixel, bytes B, G, R and an unused fourth, rows
// top to bottom without padding.
#pragma once

#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

// Leaves new elements uninitialised: every pixel buffer is written whole
// right after it is made, and zeroing megabytes first is wasted time.
template <class T> struct SNoInitAllocator : std::allocator<T> {
    template <class U> struct rebind { using other = SNoInitAllocator<U>; };
    SNoInitAllocator() = default;
    template <class U> SNoInitAllocator(const SNoInitAllocator<U>&) {}
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
};

struct SPictureBuffer {
    int nWidth = 0;
    int nHeight = 0;
    bool bGrey = false; // every pixel has R = G = B and saves as 8-bit grey
    std::vector<uint8_t, SNoInitAllocator<uint8_t>> bgrx;

    int Stride() const { return nWidth * 4; }
    uint8_t* Row(int y) { return bgrx.data() + static_cast<size_t>(y) * Stride(); }
    const uint8_t* Row(int y) const { return bgrx.data() + static_cast<size_t>(y) * Stride(); }
    // Sizes the buffer for width by height; the pixels are undefined.
    void Allocate(int width, int height);
};

// Decodes a whole picture file held in memory. nMinWidth/nMinHeight, when not
// 0, let a JPEG decode at a reduced scale that still covers that size.
// Pictures above nMaxPixels are refused before any pixel memory is taken.
bool DecodePicture(const std::vector<uint8_t>& file, int nMinWidth, int nMinHeight,
                   int64_t nMaxPixels, SPictureBuffer& out, std::string& strError);

// The layout of an uncompressed 24- or 32-bit BMP, the kind a capture
// device writes, so a loader can read its rows straight from the file.
struct SBmpLayout {
    int nWidth = 0;
    int nHeight = 0;
    int nBitsPerPixel = 0;
    bool bTopDown = false;
    size_t nOffset = 0; // of the first stored row
    size_t nStride = 0; // bytes per stored row
    // The picture row that the i-th stored row becomes.
    int RowOfStoredRow(int i) const { return bTopDown ? i : nHeight - 1 - i; }
};
enum class EBmpHeader {
    Other,    // not such a BMP: for the general reader
    Plain,    // such a BMP with all its rows in the file; layout is set
    CutShort, // such a BMP whose file ends before its last row
};
// Looks at the first nHave bytes of a file of nFileSize bytes.
EBmpHeader ParsePlainBmpHeader(const uint8_t* p, size_t nHave, uint64_t nFileSize,
                               SBmpLayout& layout);
void ConvertBmpRow(const SBmpLayout& layout, const uint8_t* src, uint8_t* dst);
// Sets the grey flag of a picture read that way.
void FinishBmp(SPictureBuffer& pic);

// Encoders; each appends the complete file to `out`. bGrey writes 8-bit grey.
bool EncodeJpeg(const SPictureBuffer& pic, bool bGrey, int nQuality, std::vector<uint8_t>& out,
                std::string& strError);
bool EncodePng(const SPictureBuffer& pic, bool bGrey, int nLevel, std::vector<uint8_t>& out,
               std::string& strError);
// Lossy WebP, nQuality 0 to 100 (always 4:2:0 colour: WebP has no grey form).
bool EncodeWebp(const SPictureBuffer& pic, int nQuality, std::vector<uint8_t>& out,
                std::string& strError);
// 8-bit palette of at most 256 colours (a grey picture gets the grey ramp).
bool EncodeGif(const SPictureBuffer& pic, std::vector<uint8_t>& out, std::string& strError);
bool EncodeBmp(const SPictureBuffer& pic, std::vector<uint8_t>& out, std::string& strError);

// The luminance of one B, G, R pixel.
inline uint8_t Luma(const uint8_t* bgr) {
    return static_cast<uint8_t>((bgr[2] * 77u + bgr[1] * 150u + bgr[0] * 29u + 128u) >> 8);
}
