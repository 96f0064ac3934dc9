// SPDX-License-Identifier: GPL-3.0-or-later
#include "AvifCodec.h"

#include "ModuleLoader.h"

#include <avif/avif.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

namespace {

// The entry points used, filled all at once or not at all.
struct SAvifApi {
    // decltype takes each pointer's type from avif.h without evaluating the operand, so calls
    // through the table are checked against the header while nothing here has to be linked to
    // libavif.
    decltype(&avifResultToString) resultToString = nullptr;
    decltype(&avifImageCreate) imageCreate = nullptr;
    decltype(&avifImageDestroy) imageDestroy = nullptr;
    decltype(&avifRGBImageSetDefaults) rgbSetDefaults = nullptr;
    decltype(&avifImageRGBToYUV) rgbToYuv = nullptr;
    decltype(&avifImageYUVToRGB) yuvToRgb = nullptr;
    decltype(&avifEncoderCreate) encoderCreate = nullptr;
    decltype(&avifEncoderDestroy) encoderDestroy = nullptr;
    decltype(&avifEncoderWrite) encoderWrite = nullptr;
    decltype(&avifRWDataFree) rwDataFree = nullptr;
    decltype(&avifDecoderCreate) decoderCreate = nullptr;
    decltype(&avifDecoderDestroy) decoderDestroy = nullptr;
    decltype(&avifDecoderSetIOMemory) decoderSetIoMemory = nullptr;
    decltype(&avifDecoderParse) decoderParse = nullptr;
    decltype(&avifDecoderNextImage) decoderNextImage = nullptr;
};

// The library once per process; null (with the reason) when it is missing.
const SAvifApi* Api(std::string& strError) {
    static CModuleLoader library;
    static SAvifApi api;
    static bool bBound = false;
    static std::string strWhy;
    static std::once_flag once;
    // Threads that arrive during the first call wait until binding is over. A failed load is not
    // tried again: later calls get the reason kept in strWhy.
    std::call_once(once, [] {
        using L = CModuleLoader;
        bBound = library.OpenLibrary(PICTOVA_AVIF_SONAME) &&
                 library.Bind({L::Symbol("avifResultToString", api.resultToString),
                               L::Symbol("avifImageCreate", api.imageCreate),
                               L::Symbol("avifImageDestroy", api.imageDestroy),
                               L::Symbol("avifRGBImageSetDefaults", api.rgbSetDefaults),
                               L::Symbol("avifImageRGBToYUV", api.rgbToYuv),
                               L::Symbol("avifImageYUVToRGB", api.yuvToRgb),
                               L::Symbol("avifEncoderCreate", api.encoderCreate),
                               L::Symbol("avifEncoderDestroy", api.encoderDestroy),
                               L::Symbol("avifEncoderWrite", api.encoderWrite),
                               L::Symbol("avifRWDataFree", api.rwDataFree),
                               L::Symbol("avifDecoderCreate", api.decoderCreate),
                               L::Symbol("avifDecoderDestroy", api.decoderDestroy),
                               L::Symbol("avifDecoderSetIOMemory", api.decoderSetIoMemory),
                               L::Symbol("avifDecoderParse", api.decoderParse),
                               L::Symbol("avifDecoderNextImage", api.decoderNextImage)});
        if (!bBound)
            strWhy = "AVIF needs " PICTOVA_AVIF_SONAME ": " + library.Error();
    });
    if (!bBound) {
        strError = strWhy;
        return nullptr;
    }
    return &api;
}

// Reads four bytes at p, which the caller must have checked to be there. "avis" marks an image
// sequence.
bool IsAvifBrand(const uint8_t* p) {
    return std::memcmp(p, "avif", 4) == 0 || std::memcmp(p, "avis", 4) == 0;
}

} // namespace

bool AvifAvailable(std::string& strError) {
    return Api(strError) != nullptr;
}

bool IsAvifFile(const std::vector<uint8_t>& file) {
    // Sixteen bytes cover the box up to its minor version, so the reads at offsets 4 and 8 stay
    // inside the file.
    if (file.size() < 16 || std::memcmp(file.data() + 4, "ftyp", 4) != 0)
        return false;
    // The box: size, "ftyp", major brand, minor version, compatible brands.
    const size_t nBox =
        std::min<size_t>(file.size(), (size_t{file[0]} << 24) | (size_t{file[1]} << 16) |
                                          (size_t{file[2]} << 8) | size_t{file[3]});
    if (IsAvifBrand(file.data() + 8))
        return true;
    // Compatible brands follow from offset 16, four bytes each: a box size of 32 gives offsets 16,
    // 20, 24 and 28. The size was cut to the file's length, so a false one cannot lead past the
    // end, and one below 20 leaves just the major brand to decide.
    for (size_t i = 16; i + 4 <= nBox; i += 4) {
        if (IsAvifBrand(file.data() + i))
            return true;
    }
    return false;
}

// Converts the picture to YUV, encodes it and appends the result to `out`, which keeps what it
// held before and is untouched on failure.
bool EncodeAvif(const SPictureBuffer& pic, bool bGrey, int nQuality, std::vector<uint8_t>& out,
                std::string& strError) {
    const SAvifApi* api = Api(strError);
    if (!api)
        return false;
    // The deleters come from the loaded table, so every return below frees the image and the
    // encoder.
    const std::unique_ptr<avifImage, decltype(api->imageDestroy)> image(
        api->imageCreate(pic.nWidth, pic.nHeight, 8,
                         bGrey ? AVIF_PIXEL_FORMAT_YUV400 : AVIF_PIXEL_FORMAT_YUV420),
        api->imageDestroy);
    const std::unique_ptr<avifEncoder, decltype(api->encoderDestroy)> encoder(api->encoderCreate(),
                                                                              api->encoderDestroy);
    if (!image || !encoder) {
        strError = "AVIF encoder unavailable";
        return false;
    }
    avifRGBImage rgb;
    // The defaults take the size from the image and overwrite the other fields, so they must come
    // before the settings below.
    api->rgbSetDefaults(&rgb, image.get());
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    rgb.ignoreAlpha = AVIF_TRUE; // the fourth byte is unused
    // The field is not const, but this conversion only reads the pixels.
    rgb.pixels = const_cast<uint8_t*>(pic.bgrx.data());
    rgb.rowBytes = static_cast<uint32_t>(pic.Stride());
    avifResult result = api->rgbToYuv(image.get(), &rgb);
    if (result == AVIF_RESULT_OK) {
        // Quality 1 to 100 runs against libavif's quantizer scale of 63 to 0, where lower is
        // finer: 100 gives 0, 1 gives 63, and 75 gives 25 * 63 / 99 = 15.9, rounded to 16.
        const int nQuantizer =
            static_cast<int>(std::lround((100 - std::clamp(nQuality, 1, 100)) * 63 / 99.0));
        // Equal bounds pin the quantizer to this one value.
        encoder->minQuantizer = encoder->maxQuantizer = nQuantizer;
        // A still for every capture: speed 8 of 0..10 keeps a 1080p picture
        // in a fraction of a second on one core.
        encoder->speed = 8;
        avifRWData data = AVIF_DATA_EMPTY;
        result = api->encoderWrite(encoder.get(), image.get(), &data);
        if (result == AVIF_RESULT_OK)
            out.insert(out.end(), data.data, data.data + data.size);
        // Freed after a failed write too; starting from AVIF_DATA_EMPTY makes that valid even if
        // nothing was allocated.
        api->rwDataFree(&data);
    }
    if (result != AVIF_RESULT_OK) {
        strError = std::string("AVIF encoding failed: ") + api->resultToString(result);
        return false;
    }
    return true;
}

// Decodes the first image of the file into a local picture and moves it to `out` at the very end,
// so a failure leaves `out` as it was.
bool DecodeAvif(const std::vector<uint8_t>& file, int64_t nMaxPixels, SPictureBuffer& out,
                std::string& strError) {
    const SAvifApi* api = Api(strError);
    if (!api)
        return false;
    const std::unique_ptr<avifDecoder, decltype(api->decoderDestroy)> decoder(api->decoderCreate(),
                                                                              api->decoderDestroy);
    if (!decoder) {
        strError = "AVIF decoder unavailable";
        return false;
    }
    // The field has 32 bits, so a larger limit is capped before the cast instead of wrapping.
    decoder->imageSizeLimit = static_cast<uint32_t>(std::min<int64_t>(nMaxPixels, UINT32_MAX));
    // libavif reads from this memory without copying it, so `file` must stay unchanged while the
    // decoder is in use.
    avifResult result = api->decoderSetIoMemory(decoder.get(), file.data(), file.size());
    if (result == AVIF_RESULT_OK)
        result = api->decoderParse(decoder.get());
    if (result == AVIF_RESULT_OK)
        result = api->decoderNextImage(decoder.get());
    if (result != AVIF_RESULT_OK) {
        strError = std::string("picture data damaged (AVIF: ") + api->resultToString(result) + ")";
        return false;
    }
    // Owned by the decoder, so it is not freed here and is valid only as long as the decoder
    // lives.
    const avifImage* image = decoder->image;
    // Multiplied in 64 bits: 65536 x 65536 would wrap to 0 in 32 bits and pass. An empty picture
    // is refused with the same message.
    if (image->width == 0 || image->height == 0 ||
        static_cast<int64_t>(image->width) * image->height > nMaxPixels) {
        strError = "picture too large (" + std::to_string(image->width) + "x" +
                   std::to_string(image->height) + ")";
        return false;
    }
    SPictureBuffer pic;
    pic.Allocate(static_cast<int>(image->width), static_cast<int>(image->height));
    avifRGBImage rgb;
    api->rgbSetDefaults(&rgb, image);
    // The defaults take over the image's own depth, which may be 10 or 12 bits; the buffer has one
    // byte per channel.
    rgb.depth = 8;
    rgb.format = AVIF_RGB_FORMAT_BGRA;
    rgb.pixels = pic.bgrx.data();
    rgb.rowBytes = static_cast<uint32_t>(pic.Stride());
    result = api->yuvToRgb(image, &rgb);
    if (result != AVIF_RESULT_OK) {
        strError = std::string("picture data damaged (AVIF: ") + api->resultToString(result) + ")";
        return false;
    }
    // An image without colour planes is marked grey, the counterpart of the YUV400 choice in
    // EncodeAvif.
    pic.bGrey = image->yuvFormat == AVIF_PIXEL_FORMAT_YUV400;
    out = std::move(pic);
    return true;
}
