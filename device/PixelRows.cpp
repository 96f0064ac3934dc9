// SPDX-License-Identifier: GPL-3.0-or-later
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

// Eight pixels per step: each 128-bit lane holds four pixels (12 of its 16
// bytes) and is shuffled as above. The loads reach 4 bytes past the eighth
// pixel, so the loop stops while two more pixels remain and hands the rest on.
__attribute__((target("avx2"))) __m256i LoadEightRgb(const uint8_t* src) {
    const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 12));
    return _mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1);
}

__attribute__((target("avx2"))) void RgbToBgrAvx2(const uint8_t* src, uint8_t* dst, size_t n) {
    const __m256i swap =
        _mm256_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, -128, -128, -128, -128, 2, 1, 0, 5,
                         4, 3, 8, 7, 6, 11, 10, 9, -128, -128, -128, -128);
    // The two lanes' 12 bytes side by side: words 0-2 and 4-6.
    const __m256i pack = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
    size_t i = 0;
    for (; i + 10 <= n; i += 8, src += 24, dst += 24) {
        const __m256i v =
            _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(LoadEightRgb(src), swap), pack);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(v));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 16), _mm256_extracti128_si256(v, 1));
    }
    RgbToBgrSsse3(src, dst, n - i);
}

__attribute__((target("avx2"))) void RgbToBgrxAvx2(const uint8_t* src, uint8_t* dst, size_t n) {
    const __m256i spread =
        _mm256_setr_epi8(2, 1, 0, -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128, 2, 1, 0,
                         -128, 5, 4, 3, -128, 8, 7, 6, -128, 11, 10, 9, -128);
    size_t i = 0;
    for (; i + 10 <= n; i += 8, src += 24, dst += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst),
                            _mm256_shuffle_epi8(LoadEightRgb(src), spread));
    RgbToBgrxSsse3(src, dst, n - i);
}

bool HasSsse3() {
    static const bool s_bHas = __builtin_cpu_supports("ssse3");
    return s_bHas;
}

bool HasAvx2() {
    static const bool s_bHas = __builtin_cpu_supports("avx2");
    return s_bHas;
}

#endif

} // namespace

void CPixelRows::RgbToBgr(const uint8_t* src, uint8_t* dst, size_t nPixels) {
#ifdef PIXELROWS_X86
    if (HasAvx2())
        return RgbToBgrAvx2(src, dst, nPixels);
    if (HasSsse3())
        return RgbToBgrSsse3(src, dst, nPixels);
#endif
    RgbToBgrScalar(src, dst, nPixels);
}

void CPixelRows::RgbToBgrx(const uint8_t* src, uint8_t* dst, size_t nPixels) {
#ifdef PIXELROWS_X86
    if (HasAvx2())
        return RgbToBgrxAvx2(src, dst, nPixels);
    if (HasSsse3())
        return RgbToBgrxSsse3(src, dst, nPixels);
#endif
    RgbToBgrxScalar(src, dst, nPixels);
}
