// SPDX-License-Identifier: GPL-3.0-or-later
#include "YuvRows.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Guards all the intrinsics below; on other processors only the scalar loop is built.
#define YUVROWS_X86 1
#endif

namespace {

// The 16-bit multiply-high with rounding the vector loop uses: (a*b + 2^14) >> 15.
inline int MulHrs(int a, int b) {
    return (a * b + 0x4000) >> 15;
}

// Y'CbCr can express colours outside the RGB cube, so a sum may fall below 0 or above 255.
inline uint8_t Clamp8(int v) {
    return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// Inputs are shifted left by 6 and multiplied by factors scaled by 8192, so
// the products are in sixteenths of a level; the sum is rounded at the end.
inline void Pixel(const SYuvMatrix& m, int y, int cb, int cr, uint8_t* out) {
    // Limited-range white, y = 235 with neutral chroma: 219 * 64 = 14016, times 9539 gives 4080
    // sixteenths, and (4080 + 8) >> 4 is 255.
    const int yy = MulHrs((y - m.yOffset) * 64, m.y);
    const int b6 = (cb - 128) * 64, r6 = (cr - 128) * 64;
    out[0] = Clamp8((yy + MulHrs(r6, m.crToR) + 8) >> 4);
    out[1] = Clamp8((yy - MulHrs(b6, m.cbToG) - MulHrs(r6, m.crToG) + 8) >> 4);
    out[2] = Clamp8((yy + MulHrs(b6, m.cbToB) + 8) >> 4);
}

// Pixels 2k and 2k+1 share chroma sample k. An odd n is allowed: n = 5 reads samples 0, 0, 1, 1,
// 2, which is why the chroma rows need (n+1)/2 entries.
void ToRgbScalar(const SYuvMatrix& m, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                 uint8_t* rgb, size_t n) {
    for (size_t i = 0; i < n; ++i, rgb += 3)
        Pixel(m, y[i], cb[i / 2], cr[i / 2], rgb);
}

#ifdef YUVROWS_X86

// Each mask clears the bytes that belong to the other two colours, so OR can merge the three
// without disturbing any. Writes 16 bytes at any alignment.
__attribute__((target("avx2"))) void Put(uint8_t* out, __m128i r, __m128i g, __m128i b, __m128i mr,
                                         __m128i mg, __m128i mb) {
    const __m128i v = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(r, mr), _mm_shuffle_epi8(g, mg)),
                                   _mm_shuffle_epi8(b, mb));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), v);
}

// Sixteen bytes of each of R, G and B to 48 bytes of R, G, B triples.
__attribute__((target("avx2"))) void StoreRgb(__m128i r, __m128i g, __m128i b, uint8_t* out) {
    constexpr int8_t Z = -128; // a shuffle index that clears the byte
    Put(out, r, g, b, _mm_setr_epi8(0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z, Z, 5),
        _mm_setr_epi8(Z, 0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z, Z),
        _mm_setr_epi8(Z, Z, 0, Z, Z, 1, Z, Z, 2, Z, Z, 3, Z, Z, 4, Z));
    // Sixteen bytes end after the red of pixel 5, so this part begins with its green, and the next
    // one with the blue of pixel 10.
    Put(out + 16, r, g, b, _mm_setr_epi8(Z, Z, 6, Z, Z, 7, Z, Z, 8, Z, Z, 9, Z, Z, 10, Z),
        _mm_setr_epi8(5, Z, Z, 6, Z, Z, 7, Z, Z, 8, Z, Z, 9, Z, Z, 10),
        _mm_setr_epi8(Z, 5, Z, Z, 6, Z, Z, 7, Z, Z, 8, Z, Z, 9, Z, Z));
    Put(out + 32, r, g, b, _mm_setr_epi8(Z, 11, Z, Z, 12, Z, Z, 13, Z, Z, 14, Z, Z, 15, Z, Z),
        _mm_setr_epi8(Z, Z, 11, Z, Z, 12, Z, Z, 13, Z, Z, 14, Z, Z, 15, Z),
        _mm_setr_epi8(10, Z, Z, 11, Z, Z, 12, Z, Z, 13, Z, Z, 14, Z, Z, 15));
}

// Sixteen 16-bit values to their sixteen bytes, saturated, in order.
__attribute__((target("avx2"))) __m128i Pack16(__m256i v) {
    const __m256i packed = _mm256_packus_epi16(v, v); // lanes: 0-7 0-7 | 8-15 8-15
    // The pack works within each 128-bit lane and leaves the wanted halves in quadwords 0 and 2;
    // 0x08 brings those two together in the low half. The unsigned saturation of the pack does the
    // work of Clamp8.
    return _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08));
}

// Sixteen pixels a step: the same arithmetic as Pixel, sixteen lanes wide.
__attribute__((target("avx2"))) void ToRgbAvx2(const SYuvMatrix& m, const uint8_t* y,
                                               const uint8_t* cb, const uint8_t* cr, uint8_t* rgb,
                                               size_t n) {
    const __m256i yOffset = _mm256_set1_epi16(m.yOffset);
    const __m256i c128 = _mm256_set1_epi16(128);
    const __m256i round = _mm256_set1_epi16(8);
    const __m256i fy = _mm256_set1_epi16(m.y), fr = _mm256_set1_epi16(m.crToR),
                  fgb = _mm256_set1_epi16(m.cbToG), fgr = _mm256_set1_epi16(m.crToG),
                  fb = _mm256_set1_epi16(m.cbToB);
    size_t i = 0;
    // A step reads 16 luma and 8 chroma bytes and writes exactly 48, so it runs only when sixteen
    // whole pixels remain and never passes the end of a row.
    for (; i + 16 <= n; i += 16, rgb += 48) {
        const __m128i y8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
        const __m128i cb8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb + i / 2));
        const __m128i cr8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr + i / 2));
        // Each chroma sample serves two pixels.
        const __m256i cbw = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(cb8, cb8));
        const __m256i crw = _mm256_cvtepu8_epi16(_mm_unpacklo_epi8(cr8, cr8));
        // Everything fits signed 16 bits: luma reaches at most 255 * 64 = 16320, and chroma lies
        // between -8192 and 8128. A larger shift could overflow here, though not in the int
        // arithmetic of Pixel, and the two loops would then differ.
        const __m256i yy = _mm256_mulhrs_epi16(
            _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(y8), yOffset), 6), fy);
        const __m256i b6 = _mm256_slli_epi16(_mm256_sub_epi16(cbw, c128), 6);
        const __m256i r6 = _mm256_slli_epi16(_mm256_sub_epi16(crw, c128), 6);
        const __m256i r = _mm256_add_epi16(yy, _mm256_mulhrs_epi16(r6, fr));
        const __m256i g = _mm256_sub_epi16(_mm256_sub_epi16(yy, _mm256_mulhrs_epi16(b6, fgb)),
                                           _mm256_mulhrs_epi16(r6, fgr));
        const __m256i b = _mm256_add_epi16(yy, _mm256_mulhrs_epi16(b6, fb));
        StoreRgb(Pack16(_mm256_srai_epi16(_mm256_add_epi16(r, round), 4)),
                 Pack16(_mm256_srai_epi16(_mm256_add_epi16(g, round), 4)),
                 Pack16(_mm256_srai_epi16(_mm256_add_epi16(b, round), 4)), rgb);
    }
    // The remaining 0 to 15 pixels. i is a multiple of 16, hence even, so i / 2 lands on the right
    // chroma sample; rgb has already advanced. For n = 40, two vector steps leave 8 pixels.
    ToRgbScalar(m, y + i, cb + i / 2, cr + i / 2, rgb, n - i);
}

// Asked of the processor once and remembered, since ToRgb checks it on every call.
bool HasAvx2() {
    static const bool s_bHas = __builtin_cpu_supports("avx2");
    return s_bHas;
}

#endif

// Rounds to the nearest 1/8192. The factor must stay below 4 to fit int16_t: 255/219 becomes 9539.
int16_t Fixed(double factor) {
    return static_cast<int16_t>(std::lround(factor * 8192));
}

} // namespace

SYuvMatrix SYuvMatrix::Make(double kr, double kb, bool limited) {
    // The three luma weights add up to 1. Green's weight is also a divisor below, so kr + kb must
    // be less than 1.
    const double kg = 1 - kr - kb;
    const double ys = limited ? 255.0 / 219 : 1.0;
    const double cs = limited ? 255.0 / 224 : 1.0;
    SYuvMatrix m;
    m.yOffset = limited ? 16 : 0;
    m.y = Fixed(ys);
    // Cr is (R - Y) scaled down by 2 * (1 - kr), and this undoes it. For limited BT.601, 255/224 *
    // 1.402 * 8192 rounds to 13075.
    m.crToR = Fixed(cs * 2 * (1 - kr));
    // Green has no chroma of its own: it is what remains of Y after red's and blue's weighted
    // shares, hence the division by kg. Both green factors are stored positive and subtracted in
    // the loops.
    m.cbToG = Fixed(cs * 2 * (1 - kb) * kb / kg);
    m.crToG = Fixed(cs * 2 * (1 - kr) * kr / kg);
    m.cbToB = Fixed(cs * 2 * (1 - kb));
    return m;
}

void CYuvRows::ToRgb(const SYuvMatrix& m, const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                     uint8_t* rgb, size_t n) {
#ifdef YUVROWS_X86
    // Decided at run time, because only the functions marked with the avx2 target hold such
    // instructions and the program must still run on processors without them.
    if (HasAvx2())
        return ToRgbAvx2(m, y, cb, cr, rgb, n);
#endif
    ToRgbScalar(m, y, cb, cr, rgb, n);
}

void CYuvRows::ToRgbPlain(const SYuvMatrix& m, const uint8_t* y, const uint8_t* cb,
                          const uint8_t* cr, uint8_t* rgb, size_t n) {
    ToRgbScalar(m, y, cb, cr, rgb, n);
}
