// SPDX-License-Identifier: GPL-3.0-or-later
// One picture saved by the picture component as the program saves a capture,
// for scripts/bench-formats: the encode time (median of several saves), the
// file's size, and the file read back and written as PNG for the SSIM.
//
//   format_bench INPUT FORMAT QUALITY OUTPUT DECODED.png [REPEATS]
//
// INPUT is a picture file, or "card:WIDTHxHEIGHT" for the test card; FORMAT
// is jpg, webp or avif (png for the lossless reference); QUALITY is Image Quality (General), 0 to 100.
// Prints "bytes N ms T".
#include "ImageFormat.h"
#include "Lead.h"
#include "TestCardSource.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

int Fail(const std::string& strWhy) {
    std::fprintf(stderr, "format_bench: %s\n", strWhy.c_str());
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 6)
        return Fail("usage: format_bench INPUT jpg|webp|avif QUALITY OUTPUT DECODED.png [REPEATS]");
    const std::string strInput = argv[1], strFormat = argv[2];
    const int nQuality = std::atoi(argv[3]);
    const int nRepeats = argc > 6 ? std::max(1, std::atoi(argv[6])) : 5;
    const int nOutput = strFormat == "jpg"    ? kOutputJpeg
                        : strFormat == "webp" ? kOutputWebp
                        : strFormat == "avif" ? kOutputAvif
                        : strFormat == "png"  ? kOutputPng
                                              : -1;
    SSaveFormat format;
    if (nOutput < 0 || !GetSaveFormat(nOutput, nQuality, format))
        return Fail("no such format " + strFormat);

    CLead picture;
    int nWidth = 0, nHeight = 0;
    if (std::sscanf(strInput.c_str(), "card:%dx%d", &nWidth, &nHeight) == 2) {
        SFrame card;
        CTestCardSource::Draw(card, nWidth, nHeight, 0, std::tm{});
        if (picture.LoadPixels(nWidth, nHeight, card.rgb.data()) != 0)
            return Fail(picture.GetLastError());
    } else if (picture.Load(strInput) != 0) {
        return Fail(picture.GetLastError());
    }

    std::vector<double> times;
    for (int i = 0; i < nRepeats; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        if (picture.Save(argv[4], format.nFormat, format.nBits, format.nQuality) != 0)
            return Fail(picture.GetLastError());
        times.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
                .count());
    }
    std::sort(times.begin(), times.end());
    struct stat st {};
    ::stat(argv[4], &st);

    CLead back;
    if (back.Load(argv[4]) != 0 || back.Save(argv[5], CLead::kFormatPng, 24, 255) != 0)
        return Fail("cannot read back " + std::string(argv[4]) + ": " + back.GetLastError());
    std::printf("bytes %lld ms %.2f\n", static_cast<long long>(st.st_size),
                times[times.size() / 2]);
    return 0;
}
