// SPDX-License-Identifier: GPL-3.0-or-later
// A camera frame as an MJPEG camera sends it: the Huffman table repair and
// the decode must take any bytes.
#include "FrameCodec.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SFrame frame;
    frame.jpeg.assign(data, data + size);
    const std::vector<uint8_t> fixed = CFrameCodec::WithHuffmanTables(frame.jpeg);
    if (fixed.size() != size && fixed.size() != size + 420)
        std::abort();
    if (CFrameCodec::DecodeJpeg(frame) &&
        frame.rgb.size() != static_cast<size_t>(frame.width) * frame.height * 3)
        std::abort();
    return 0;
}
