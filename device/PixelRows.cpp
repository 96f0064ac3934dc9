#include "PixelRows.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define PIXELROWS_X86 1
#endif

namespace {

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void RgbToBgrScalar(const uint8_t* src, uint8_t* dst, size_t n) {
    for (size_t i = 0; i < n; ++i, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
    }
}

void RgbToBgrxScalar(const uint8_t* src, uint8_t* dst, size_t n) {
    size_t i = 0;
    // Whole words while four source bytes can be read: R G B (next R) as a
    // little-endian word, byte-swapped, is (next R) B G R; shifted down, B G R 0.
    for (; i + 1 < n; ++i, src += 3, dst += 4) {
        const uint32_t px = __builtin_bswap32(Load32(src)) >> 8;
        std::memcpy(dst, &px, 4);
    }
    for (; i < n; ++i, src += 3, dst += 4) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
        dst[3] = 0;
    }
}

#ifdef PIXELROWS_X86

// Four pixels (12 bytes) per shuffle; 16 bytes are read and written, so the
// loop stops while a whole 16-byte access still fits and the rest goes scalar.
__attribute__((target("ssse3"))) void RgbToBgrSsse3(const uint8_t* src, uint8_t* dst, size_t n) {
    const __m128i swap = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 12, 13, 14, 15);
    size_t i = 0;
    for (; i + 6 <= n; i += 4, src += 12, dst += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v, swap));
    }
    RgbToBgrScalar(src, dst, n - i);
}

__attribute__((target("ssse3"))) void RgbToBgrxSsse3(const uint8_t* src, uint8_t* dst, size_t n) {
    // Index -128 clears the byte: the fourth byte of each word is 0.
    const __m128i spread =
        _mm_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128);
    size_t i = 0;
    for (; i + 6 <= n; i += 4, src += 12, dst += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v, spread));
    }
    RgbToBgrxScalar(src, dst, n - i);
}

bool HasSsse3() {
    static const bool s_bHas = __builtin_cpu_supports("ssse3");
    return s_bHas;
}

#endif

} // namespace

void CPixelRows::RgbToBgr(const uint8_t* src, uint8_t* dst, size_t nPixels) {
#ifdef PIXELROWS_X86
    if (HasSsse3())
        return RgbToBgrSsse3(src, dst, nPixels);
#endif
    RgbToBgrScalar(src, dst, nPixels);
}

void CPixelRows::RgbToBgrx(const uint8_t* src, uint8_t* dst, size_t nPixels) {
#ifdef PIXELROWS_X86
    if (HasSsse3())
        return RgbToBgrxSsse3(src, dst, nPixels);
#endif
    RgbToBgrxScalar(src, dst, nPixels);
}
