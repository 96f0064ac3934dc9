// SPDX-License-Identifier: GPL-3.0-or-later
// Picture files as a camera, a disk or a user may hand them over: decoding
// must fail cleanly or give a picture whose pixels are all there.
#include "PictureCodec.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> file(data, data + size);
    // Small enough that a header claiming a huge picture is refused quickly.
    constexpr int64_t kMaxPixels = 4'000'000;
    for (const int hint : {0, 16}) {
        SPictureBuffer pic;
        std::string strError;
        if (!DecodePicture(file, hint, hint, kMaxPixels, pic, strError))
            continue;
        if (pic.nWidth <= 0 || pic.nHeight <= 0 ||
            pic.bgrx.size() != static_cast<size_t>(pic.nWidth) * pic.nHeight * 4)
            std::abort();
        // Touch the last row so a short buffer shows up under the sanitizers.
        volatile uint8_t last = pic.Row(pic.nHeight - 1)[pic.Stride() - 1];
        (void)last;
    }
    return 0;
}
