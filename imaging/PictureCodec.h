// Reading and writing picture files for the picture component. Pixels are
// kept the way Cairo draws them: one 32-bit word per pixel, bytes B, G, R and
// an unused fourth, rows top to bottom without padding.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct SPictureBuffer {
    int nWidth = 0;
    int nHeight = 0;
    bool bGrey = false; // every pixel has R = G = B and saves as 8-bit grey
    std::vector<uint8_t> bgrx;

    int Stride() const { return nWidth * 4; }
    uint8_t* Row(int y) { return bgrx.data() + static_cast<size_t>(y) * Stride(); }
    const uint8_t* Row(int y) const { return bgrx.data() + static_cast<size_t>(y) * Stride(); }
    void Allocate(int width, int height);
};

// Decodes a whole picture file held in memory. nMinWidth/nMinHeight, when not
// 0, let a JPEG decode at a reduced scale that still covers that size.
// Pictures above nMaxPixels are refused before any pixel memory is taken.
bool DecodePicture(const std::vector<uint8_t>& file, int nMinWidth, int nMinHeight,
                   int64_t nMaxPixels, SPictureBuffer& out, std::string& strError);

// Encoders; each appends the complete file to `out`. bGrey writes 8-bit grey.
bool EncodeJpeg(const SPictureBuffer& pic, bool bGrey, int nQuality, std::vector<uint8_t>& out,
                std::string& strError);
bool EncodePng(const SPictureBuffer& pic, bool bGrey, int nLevel, std::vector<uint8_t>& out,
               std::string& strError);
// 8-bit palette of at most 256 colours (a grey picture gets the grey ramp).
bool EncodeGif(const SPictureBuffer& pic, std::vector<uint8_t>& out, std::string& strError);
bool EncodeBmp(const SPictureBuffer& pic, std::vector<uint8_t>& out, std::string& strError);

// The luminance of one B, G, R pixel.
inline uint8_t Luma(const uint8_t* bgr) {
    return static_cast<uint8_t>((bgr[2] * 77u + bgr[1] * 150u + bgr[0] * 29u + 128u) >> 8);
}
