// SPDX-License-Identifier: GPL-3.0-or-later
#include "PictureCodec.h"

#include "AvifCodec.h"
#include "PixelMemory.h"
#include "WebpLibrary.h"

#include <gif_lib.h>
#include <libimagequant.h>
#include <png.h>
#include <stb_image.h>
#include <stb_image_write.h>
#include <turbojpeg.h>

#include <csetjmp>
#include <cstring>
#include <memory>
#include <mutex>

// Turns the bytes of a picture file into rows of four-byte B, G, R pixels, and such rows back into
// JPEG, WebP, PNG, GIF or BMP bytes. DecodePicture chooses a decoder from the leading bytes. The
// decoders written here check the size against the pixel limit before allocating, fill a local
// buffer and move it to the caller's only at the end, so a failure leaves the caller's picture as
// it was. The encoders append to the output vector and report failures as text. State that
// outlives a call here is the pair of pools of idle JPEG handles, each behind its own mutex.
void SPictureBuffer::Allocate(int width, int height) {
    nWidth = width;
    nHeight = height;
    bgrx.clear();
    const size_t bytes = static_cast<size_t>(width) * height * 4;
    ReservePrefaulted(bgrx, bytes);
    bgrx.resize(bytes);
}

namespace {

// Returns true when the picture must be refused, with the reason already in strError. The sides
// are 64-bit so that the product of two int sizes can't overflow. The limit itself is still
// accepted: with 40,000,000, 8000x5000 passes and 8001x5000 doesn't.
bool TooLarge(int64_t w, int64_t h, int64_t nMaxPixels, std::string& strError) {
    if (w <= 0 || h <= 0) {
        strError = "picture has no pixels";
        return true;
    }
    if (w * h > nMaxPixels) {
        strError = "picture too large (" + std::to_string(w) + "x" + std::to_string(h) + ")";
        return true;
    }
    return false;
}

// ---- JPEG ------------------------------------------------------------------

// Encoders and decoders are made on first use and kept for the life of the
// process, lent out one call at a time: a handle holds the codec's working
// memory, which every picture would otherwise allocate and free again, and
// captures run on whichever worker thread is free, which may be a new one,
// so a handle per thread would be made and destroyed again and again. A
// handle serves one call at a time.
class CTjLease {
public:
    enum class Kind { Compress, Decompress };

    // Takes the most recently returned idle handle, if there is one. A new handle is made after
    // the lock is released, so a slow start of the codec doesn't hold up other threads. The handle
    // may still be null afterwards, so users must check Get().
    explicit CTjLease(Kind kind) : m_pool(PoolOf(kind)) {
        {
            std::lock_guard lock(m_pool.mutex);
            if (!m_pool.idle.empty()) {
                m_h = m_pool.idle.back();
                m_pool.idle.pop_back();
            }
        }
        if (!m_h)
            m_h = kind == Kind::Compress ? tjInitCompress() : tjInitDecompress();
    }
    ~CTjLease() {
        if (!m_h)
            return;
        std::lock_guard lock(m_pool.mutex);
        // With four handles already idle, a fifth one coming back is destroyed. This bounds the
        // idle handles only, not how many may be lent out at once.
        if (m_pool.idle.size() < kMaxIdle)
            m_pool.idle.push_back(m_h);
        else
            tjDestroy(m_h);
    }
    CTjLease(const CTjLease&) = delete;
    CTjLease& operator=(const CTjLease&) = delete;

    tjhandle Get() const { return m_h; }

private:
    // More idle handles than captures run at once would only hold memory.
    static constexpr size_t kMaxIdle = 4;
    struct SPool {
        std::mutex mutex;
        std::vector<tjhandle> idle;
    };
    // Never destroyed: a thread still encoding while the process exits may
    // give its handle back after static destructors have run.
    static SPool& PoolOf(Kind kind) {
        static SPool* const s_compress = new SPool;
        static SPool* const s_decompress = new SPool;
        return kind == Kind::Compress ? *s_compress : *s_decompress;
    }

    // Fixed at construction, so the destructor returns the handle to the pool of its own kind; a
    // compressor must never be lent out as a decompressor.
    SPool& m_pool;
    tjhandle m_h = nullptr;
};

bool DecodeJpeg(const std::vector<uint8_t>& file, int nMinWidth, int nMinHeight, int64_t nMaxPixels,
                SPictureBuffer& out, std::string& strError) {
    // The lease must last until the function ends, because the error texts read below belong to
    // the handle and the next borrower could overwrite them.
    const CTjLease lease(CTjLease::Kind::Decompress);
    const tjhandle tj = lease.Get();
    if (!tj) {
        strError = "JPEG decoder unavailable";
        return false;
    }
    int w = 0, h = 0, subsamp = 0, colorspace = 0;
    if (tjDecompressHeader3(tj, file.data(), file.size(), &w, &h, &subsamp, &colorspace) != 0) {
        strError = std::string("not a readable JPEG: ") + tjGetErrorStr2(tj);
        return false;
    }
    // Starts from full size and takes the smallest scale that still covers the wanted size on both
    // sides. For an 8000x6000 file and a wanted 1600x1200, 1/4 gives 2000x1500 and is taken, while
    // 1/8 gives 1000x750 and is too small. If no reduced size covers the request, full size stays.
    int sw = w, sh = h;
    if (nMinWidth > 0 && nMinHeight > 0) {
        int n = 0;
        const tjscalingfactor* factors = tjGetScalingFactors(&n);
        for (int i = 0; i < n; ++i) {
            const tjscalingfactor f = factors[i];
            if (f.num > f.denom)
                continue;
            const int fw = TJSCALED(w, f), fh = TJSCALED(h, f);
            if (fw >= nMinWidth && fh >= nMinHeight && fw * int64_t(fh) < sw * int64_t(sh)) {
                sw = fw;
                sh = fh;
            }
        }
    }
    // The limit applies to the scaled size, since that is what gets allocated. A file above the
    // limit can therefore still load when a size hint brings it down far enough.
    if (TooLarge(sw, sh, nMaxPixels, strError))
        return false;
    SPictureBuffer pic;
    pic.Allocate(sw, sh);
    // A non-zero result covers warnings as well as errors. After a mere warning the pixels have
    // been decoded, so the error code and text decide whether the picture is kept.
    if (tjDecompress2(tj, file.data(), file.size(), pic.bgrx.data(), sw, pic.Stride(), sh,
                      TJPF_BGRX, 0) != 0) {
        const char* why = tjGetErrorStr2(tj);
        // A frame cut short must not pass for a picture; other warnings
        // (stray bytes between markers) are common in camera frames.
        if (tjGetErrorCode(tj) != TJERR_WARNING || std::strstr(why, "Premature end")) {
            strError = std::string("JPEG data damaged: ") + why;
            return false;
        }
    }
    // The file's own component layout decides here, not the pixels: a JPEG stored in colour that
    // happens to show only greys is not marked grey.
    pic.bGrey = subsamp == TJSAMP_GRAY;
    out = std::move(pic);
    return true;
}

// ---- PNG -------------------------------------------------------------------

bool DecodePng(const std::vector<uint8_t>& file, int64_t nMaxPixels, SPictureBuffer& out,
               std::string& strError) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, file.data(), file.size())) {
        strError = std::string("not a readable PNG: ") + image.message;
        return false;
    }
    if (TooLarge(image.width, image.height, nMaxPixels, strError)) {
        png_image_free(&image);
        return false;
    }
    // Must be read before image.format is overwritten below with the wanted output format; after
    // that the flag would describe the output, not the file.
    const bool bGrey = (image.format & PNG_FORMAT_FLAG_COLOR) == 0;
    SPictureBuffer pic;
    pic.Allocate(static_cast<int>(image.width), static_cast<int>(image.height));
    // Transparent pixels are laid on white, as a viewer would show them.
    png_color background{255, 255, 255};
    image.format = PNG_FORMAT_BGR;
    // The read goes through a packed three-byte buffer because PNG_FORMAT_BGR has no alpha
    // channel, which is what makes libpng blend transparent pixels onto the background colour. The
    // loop below then spreads the pixels to four bytes each.
    std::vector<uint8_t> bgr(static_cast<size_t>(pic.nWidth) * pic.nHeight * 3);
    if (!png_image_finish_read(&image, &background, bgr.data(), pic.nWidth * 3, nullptr)) {
        strError = std::string("PNG data damaged: ") + image.message;
        png_image_free(&image);
        return false;
    }
    for (size_t i = 0, n = static_cast<size_t>(pic.nWidth) * pic.nHeight; i < n; ++i)
        std::memcpy(&pic.bgrx[i * 4], &bgr[i * 3], 3);
    pic.bGrey = bGrey;
    out = std::move(pic);
    return true;
}

bool IsColourless(const SPictureBuffer& pic) {
    // Looks at the three colour bytes only and stops at the first pixel where they differ: 12, 12,
    // 12 passes, 12, 12, 13 ends the scan. A grey picture is thus read to its end.
    const uint8_t* p = pic.bgrx.data();
    for (size_t i = 0, n = static_cast<size_t>(pic.nWidth) * pic.nHeight; i < n; ++i, p += 4)
        if (p[0] != p[1] || p[1] != p[2])
            return false;
    return true;
}

// ---- WebP ------------------------------------------------------------------

bool IsWebpFile(const std::vector<uint8_t>& file) {
    // The four bytes between the two tags hold the RIFF length and are not compared. The size test
    // comes first so that both comparisons stay inside the file.
    return file.size() >= 12 && std::memcmp(file.data(), "RIFF", 4) == 0 &&
           std::memcmp(file.data() + 8, "WEBP", 4) == 0;
}

bool DecodeWebp(const std::vector<uint8_t>& file, int64_t nMaxPixels, SPictureBuffer& out,
                std::string& strError) {
    const SWebpApi* webp = WebpApi(strError);
    if (!webp)
        return false;
    WebPBitstreamFeatures features;
    // The ABI version is passed by hand because this goes through a function table; the usual
    // WebPGetFeatures is an inline wrapper that would add it.
    if (webp->getFeatures(file.data(), file.size(), &features, WEBP_DECODER_ABI_VERSION) !=
        VP8_STATUS_OK) {
        strError = "not a readable WebP";
        return false;
    }
    if (features.has_animation) {
        strError = "animated WebP is not a still picture";
        return false;
    }
    if (TooLarge(features.width, features.height, nMaxPixels, strError))
        return false;
    SPictureBuffer pic;
    pic.Allocate(features.width, features.height);
    if (!webp->decodeBgraInto(file.data(), file.size(), pic.bgrx.data(), pic.bgrx.size(),
                              pic.Stride())) {
        strError = "WebP data damaged";
        return false;
    }
    // The features read above don't say whether the picture is grey, so the decoded pixels are
    // scanned.
    pic.bGrey = IsColourless(pic);
    out = std::move(pic);
    return true;
}

// ---- BMP ---------------------------------------------------------------------

// The uncompressed 24- and 32-bit BMP a capture device writes is read
// straight into place; any other BMP goes to the general reader.
bool DecodePlainBmp(const std::vector<uint8_t>& file, int64_t nMaxPixels, SPictureBuffer& out,
                    std::string& strError, bool& bHandled) {
    SBmpLayout layout;
    // The file size is given twice because the whole file is in memory: the bytes at hand and the
    // bytes that exist are the same here.
    const EBmpHeader kind = ParsePlainBmpHeader(file.data(), file.size(), file.size(), layout);
    // Separates "not this kind of BMP" from "this kind, but unusable". Only the first leaves
    // bHandled false and lets DecodePicture go on to stb_image; a cut short or oversized BMP ends
    // with the error set here.
    bHandled = kind != EBmpHeader::Other;
    if (kind == EBmpHeader::CutShort)
        strError = "BMP data cut short";
    if (kind != EBmpHeader::Plain)
        return false;
    if (TooLarge(layout.nWidth, layout.nHeight, nMaxPixels, strError))
        return false;
    SPictureBuffer pic;
    pic.Allocate(layout.nWidth, layout.nHeight);
    for (int i = 0; i < layout.nHeight; ++i)
        ConvertBmpRow(layout,
                      file.data() + layout.nOffset + static_cast<size_t>(i) * layout.nStride,
                      pic.Row(layout.RowOfStoredRow(i)));
    FinishBmp(pic);
    out = std::move(pic);
    return true;
}

// ---- everything else through stb_image -----------------------------------

bool DecodeOther(const std::vector<uint8_t>& file, int64_t nMaxPixels, SPictureBuffer& out,
                 std::string& strError) {
    // stb_image takes the length as an int, so a larger file could not be described to it.
    if (file.size() > static_cast<size_t>(INT32_MAX)) {
        strError = "file too large";
        return false;
    }
    const int len = static_cast<int>(file.size());
    int w = 0, h = 0, comp = 0;
    // Reads the header only, so an oversized picture is refused before stb_image allocates memory
    // for its pixels.
    if (!stbi_info_from_memory(file.data(), len, &w, &h, &comp)) {
        strError = std::string("not a picture (") + stbi_failure_reason() + ")";
        return false;
    }
    if (TooLarge(w, h, nMaxPixels, strError))
        return false;
    // Four channels are requested, but comp still receives the file's own count. 1 and 2 mean grey
    // without and with alpha, which the grey test at the end relies on.
    std::unique_ptr<stbi_uc, void (*)(void*)> rgba(
        stbi_load_from_memory(file.data(), len, &w, &h, &comp, 4), stbi_image_free);
    if (!rgba) {
        strError = std::string("picture data damaged (") + stbi_failure_reason() + ")";
        return false;
    }
    // Checked again because the load has written w and h anew, and the buffer is sized from these
    // values.
    if (TooLarge(w, h, nMaxPixels, strError))
        return false;
    SPictureBuffer pic;
    pic.Allocate(w, h);
    const stbi_uc* src = rgba.get();
    uint8_t* dst = pic.bgrx.data();
    for (size_t i = 0, n = static_cast<size_t>(w) * h; i < n; ++i, src += 4, dst += 4) {
        // Opaque pixels skip the blend and only swap R and B. Otherwise each channel is mixed with
        // white and rounded by the added 127: value 200 at alpha 100 gives (20000 + 39525 + 127) /
        // 255 = 233, and alpha 0 gives 255.
        const unsigned a = src[3];
        if (a == 255) {
            dst[0] = src[2];
            dst[1] = src[1];
            dst[2] = src[0];
            continue;
        }
        // Transparency is laid on white, as with PNG.
        for (int c = 0; c < 3; ++c)
            dst[2 - c] = static_cast<uint8_t>((src[c] * a + 255u * (255u - a) + 127u) / 255u);
    }
    // Palette files (GIF, 8-bit BMP) carry no grey flag: a picture without
    // colour is one.
    pic.bGrey = comp <= 2 || IsColourless(pic);
    out = std::move(pic);
    return true;
}

// ---- writers ---------------------------------------------------------------

void GreyRow(const SPictureBuffer& pic, int y, uint8_t* out) {
    // Writes one byte per pixel, so out must have room for nWidth bytes. The PNG and GIF writers
    // share this conversion.
    const uint8_t* p = pic.Row(y);
    for (int x = 0; x < pic.nWidth; ++x, p += 4)
        out[x] = Luma(p);
}

// Reaches the libpng callbacks both as their I/O pointer and as their error pointer, so it must
// outlive the png struct. strError carries the message past the jump in PngError.
struct SPngWriter {
    std::vector<uint8_t>* pOut;
    std::string strError;
};

void PngWrite(png_structp png, png_bytep data, png_size_t len) {
    auto* w = static_cast<SPngWriter*>(png_get_io_ptr(png));
    w->pOut->insert(w->pOut->end(), data, data + len);
}
// Memory needs no flushing, but a function must be given: for a null one libpng may fall back to
// its own flush, which takes the I/O pointer for a FILE.
void PngFlush(png_structp) {}
// libpng requires that an error handler doesn't return. The message is copied first, then the jump
// lands at the setjmp in WritePngRows.
void PngError(png_structp png, png_const_charp msg) {
    auto* w = static_cast<SPngWriter*>(png_get_error_ptr(png));
    w->strError = msg;
    png_longjmp(png, 1);
}
// Warnings are dropped; without a handler libpng would print them to stderr.
void PngWarning(png_structp, png_const_charp) {}

// Kept free of objects with destructors: a libpng error jumps out of it.
bool WritePngRows(png_structp png, png_infop info, const SPictureBuffer& pic, bool bGrey,
                  int nLevel, uint8_t* greyRow) {
    // setjmp gives 0 when it is set up and 1 when PngError jumps back, so every libpng error in
    // the calls below ends here as a plain false.
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_compression_level(png, nLevel);
    png_set_IHDR(png, info, pic.nWidth, pic.nHeight, 8,
                 bGrey ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    if (!bGrey) {
        // The rows are B, G, R, X while the file holds R, G, B, so libpng swaps the colours and
        // drops the fourth byte. Both calls follow png_write_info because png_set_filler looks at
        // the colour type which that call has set.
        png_set_bgr(png);
        png_set_filler(png, 0, PNG_FILLER_AFTER);
    }
    for (int y = 0; y < pic.nHeight; ++y) {
        if (bGrey) {
            GreyRow(pic, y, greyRow);
            png_write_row(png, greyRow);
        } else {
            // The cast doesn't put the picture at risk: libpng copies the row and applies its
            // changes to the copy.
            png_write_row(png, const_cast<uint8_t*>(pic.Row(y)));
        }
    }
    png_write_end(png, info);
    return true;
}

// UserData is the vector given to EGifOpen. giflib takes any count other than len for a write
// error.
int GifWrite(GifFileType* gif, const GifByteType* data, int len) {
    auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
    out->insert(out->end(), data, data + len);
    return len;
}

} // namespace

namespace {
uint32_t Le32(const uint8_t* p) {
    // The last byte is widened before its shift, since 0x80 or more moved up by 24 would not fit a
    // signed int. Bytes 36 00 00 00 (hex) give 54 on any host.
    return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24;
}
uint16_t Le16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | p[1] << 8);
}
} // namespace

// nHave counts the bytes at p, nFileSize those of the whole file, so a caller may pass just the
// start of a file and still learn whether its rows are complete. The layout is filled in only for
// Plain.
EBmpHeader ParsePlainBmpHeader(const uint8_t* p, size_t nHave, uint64_t nFileSize,
                               SBmpLayout& layout) {
    // 54 bytes are the 14-byte file header plus the 40-byte info header; all fields read below lie
    // within them.
    if (nHave < 54 || p[0] != 'B' || p[1] != 'M')
        return EBmpHeader::Other;
    const uint32_t offset = Le32(p + 10), header = Le32(p + 14);
    const int32_t width = static_cast<int32_t>(Le32(p + 18));
    const int32_t rawHeight = static_cast<int32_t>(Le32(p + 22));
    const uint16_t planes = Le16(p + 26), bpp = Le16(p + 28);
    const uint32_t compression = Le32(p + 30);
    // Palette, compressed and short-header files are left to the general reader. INT32_MIN is
    // excluded because its positive counterpart doesn't fit the int height stored in the layout.
    if (header < 40 || planes != 1 || (bpp != 24 && bpp != 32) || compression != 0 || width <= 0 ||
        rawHeight == 0 || rawHeight == INT32_MIN || offset < 54)
        return EBmpHeader::Other;
    const int64_t height = rawHeight < 0 ? -int64_t(rawHeight) : rawHeight;
    // Stored rows are padded to a multiple of four bytes: 5 pixels at 24 bits take 15 bytes and
    // are stored in 16. The test below divides by this instead of multiplying by the height, which
    // avoids overflow, and checks the offset first so the unsigned subtraction can't wrap. With
    // 144 bytes after the offset and a stride of 16, 9 rows are present, so a height of 10 is
    // CutShort.
    const uint64_t stride = ((static_cast<uint64_t>(width) * bpp + 31) / 32) * 4;
    // A frame the device did not finish writing must not pass for a picture.
    if (offset > nFileSize || (nFileSize - offset) / stride < static_cast<uint64_t>(height))
        return EBmpHeader::CutShort;
    layout.nWidth = width;
    layout.nHeight = static_cast<int>(height);
    layout.nBitsPerPixel = bpp;
    layout.bTopDown = rawHeight < 0;
    layout.nOffset = offset;
    layout.nStride = static_cast<size_t>(stride);
    return EBmpHeader::Plain;
}

// Reads width pixels from src without its padding and writes 4 * width bytes to dst. A 32-bit row
// already has the right order and is copied whole, fourth byte included; a 24-bit row gets a zero
// there.
void ConvertBmpRow(const SBmpLayout& layout, const uint8_t* src, uint8_t* dst) {
    const int width = layout.nWidth;
    if (layout.nBitsPerPixel == 32) {
        std::memcpy(dst, src, static_cast<size_t>(width) * 4);
        return;
    }
    // Four pixels from three words: B0G0R0B1 G1R1B2G2 R2B3G3R3 (little-endian).
    int x = 0;
    // Each round reads exactly 12 bytes and so never passes the end of the row; memcpy is used
    // because src + 3 * x need not be aligned. Pixel 1, for example, takes its blue from the top
    // byte of w[0] and its green and red from the low half of w[1]. At width 10, two rounds cover
    // pixels 0 to 7 and the loop below does 8 and 9.
    for (; x + 4 <= width; x += 4) {
        uint32_t w[3];
        std::memcpy(w, src + 3 * x, 12);
        const uint32_t px[4] = {w[0] & 0xFFFFFFu, (w[0] >> 24) | ((w[1] & 0xFFFFu) << 8),
                                (w[1] >> 16) | ((w[2] & 0xFFu) << 16), w[2] >> 8};
        std::memcpy(dst + 4 * x, px, 16);
    }
    for (; x < width; ++x) {
        std::memcpy(dst + 4 * x, src + 3 * x, 3);
        dst[4 * x + 3] = 0;
    }
}

// Call it only once all rows are in place, since it scans the whole picture for colour.
void FinishBmp(SPictureBuffer& pic) {
    pic.bGrey = IsColourless(pic);
}

// Formats with a clear signature are tried first and are final: a damaged JPEG or PNG is not
// offered to another reader. stb_image comes last as the catch-all. The minimum size matters to
// JPEG only; the other formats decode at full size.
bool DecodePicture(const std::vector<uint8_t>& file, int nMinWidth, int nMinHeight,
                   int64_t nMaxPixels, SPictureBuffer& out, std::string& strError) {
    if (file.size() >= 3 && file[0] == 0xFF && file[1] == 0xD8 && file[2] == 0xFF)
        return DecodeJpeg(file, nMinWidth, nMinHeight, nMaxPixels, out, strError);
    if (file.size() >= 8 && png_sig_cmp(file.data(), 0, 8) == 0)
        return DecodePng(file, nMaxPixels, out, strError);
    if (IsWebpFile(file))
        return DecodeWebp(file, nMaxPixels, out, strError);
    if (IsAvifFile(file))
        return DecodeAvif(file, nMaxPixels, out, strError);
    bool bHandled = false;
    const bool ok = DecodePlainBmp(file, nMaxPixels, out, strError, bHandled);
    if (bHandled)
        return ok;
    return DecodeOther(file, nMaxPixels, out, strError);
}

bool EncodeJpeg(const SPictureBuffer& pic, bool bGrey, int nQuality, std::vector<uint8_t>& out,
                std::string& strError) {
    const CTjLease lease(CTjLease::Kind::Compress);
    const tjhandle tj = lease.Get();
    if (!tj) {
        strError = "JPEG encoder unavailable";
        return false;
    }
    // Starting from null lets TurboJPEG allocate the output itself. That memory must go back
    // through tjFree on both the failing and the successful path.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    if (tjCompress2(tj, pic.bgrx.data(), pic.nWidth, pic.Stride(), pic.nHeight, TJPF_BGRX, &jpeg,
                    &size, bGrey ? TJSAMP_GRAY : TJSAMP_420, nQuality, 0) != 0) {
        strError = std::string("JPEG encoding failed: ") + tjGetErrorStr2(tj);
        tjFree(jpeg);
        return false;
    }
    out.insert(out.end(), jpeg, jpeg + size);
    tjFree(jpeg);
    return true;
}

bool EncodeWebp(const SPictureBuffer& pic, int nQuality, std::vector<uint8_t>& out,
                std::string& strError) {
    const SWebpApi* webp = WebpApi(strError);
    if (!webp)
        return false;
    WebPConfig config;
    WebPPicture picture;
    // Both init calls return 0 when the library's ABI doesn't match the headers used here. Nothing
    // has been allocated at this point, so returning needs no cleanup.
    if (!webp->configInit(&config, WEBP_PRESET_DEFAULT, static_cast<float>(nQuality),
                          WEBP_ENCODER_ABI_VERSION) ||
        !webp->pictureInit(&picture, WEBP_ENCODER_ABI_VERSION)) {
        strError = "WebP encoder unavailable";
        return false;
    }
    picture.width = pic.nWidth;
    picture.height = pic.nHeight;
    WebPMemoryWriter writer;
    webp->memoryWriterInit(&writer);
    picture.writer = webp->memoryWrite;
    picture.custom_ptr = &writer;
    // BGRX: the fourth byte is not alpha.
    bool ok = webp->importBgrx(&picture, pic.bgrx.data(), pic.Stride()) != 0 &&
              webp->encode(&config, &picture) != 0;
    // The bytes must be copied out before memoryWriterClear frees them. Both releases below run
    // whether or not the encoding worked.
    if (ok)
        out.insert(out.end(), writer.mem, writer.mem + writer.size);
    else
        strError = "WebP encoding failed (error " + std::to_string(picture.error_code) + ")";
    webp->pictureFree(&picture);
    webp->memoryWriterClear(&writer);
    return ok;
}

bool EncodePng(const SPictureBuffer& pic, bool bGrey, int nLevel, std::vector<uint8_t>& out,
               std::string& strError) {
    SPngWriter writer{&out, {}};
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, PngError, PngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // A failed png struct leaves info null as well, so this one test covers both failures.
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        strError = "PNG encoder unavailable";
        return false;
    }
    png_set_write_fn(png, &writer, PngWrite, PngFlush);
    // Owned here and not in WritePngRows, because a jump out of libpng would skip its destructor
    // there. It stays empty for a colour picture, which never uses it.
    std::vector<uint8_t> greyRow(bGrey ? pic.nWidth : 0);
    const bool ok = WritePngRows(png, info, pic, bGrey, nLevel, greyRow.data());
    png_destroy_write_struct(&png, &info);
    if (!ok)
        strError = "PNG encoding failed: " + writer.strError;
    return ok;
}

bool EncodeGif(const SPictureBuffer& pic, std::vector<uint8_t>& out, std::string& strError) {
    const size_t n = static_cast<size_t>(pic.nWidth) * pic.nHeight;
    std::vector<uint8_t> indices(n);
    GifColorType colours[256] = {};
    // A grey picture needs no colour reduction: palette entry i is grey level i, so the brightness
    // of a pixel is its index.
    if (pic.bGrey) {
        for (int i = 0; i < 256; ++i)
            colours[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
        for (int y = 0; y < pic.nHeight; ++y)
            GreyRow(pic, y, &indices[static_cast<size_t>(y) * pic.nWidth]);
    } else {
        // libimagequant wants R, G, B, A, with alpha 255 for opaque. It reads this buffer in place
        // rather than copying it, so rgba must outlive the image object.
        std::vector<uint8_t> rgba(n * 4);
        for (size_t i = 0; i < n; ++i) {
            rgba[i * 4 + 0] = pic.bgrx[i * 4 + 2];
            rgba[i * 4 + 1] = pic.bgrx[i * 4 + 1];
            rgba[i * 4 + 2] = pic.bgrx[i * 4 + 0];
            rgba[i * 4 + 3] = 255;
        }
        liq_attr* attr = liq_attr_create();
        liq_image* image =
            attr ? liq_image_create_rgba(attr, rgba.data(), pic.nWidth, pic.nHeight, 0) : nullptr;
        liq_result* result = nullptr;
        // The chain stops at the first failure, so a null attr or image is never passed on. The
        // order is fixed: quantizing yields the result that remapping needs.
        bool ok = image && liq_set_max_colors(attr, 256) == LIQ_OK &&
                  liq_image_quantize(image, attr, &result) == LIQ_OK;
        if (ok) {
            liq_set_dithering_level(result, 1.0f);
            ok = liq_write_remapped_image(result, image, indices.data(), n) == LIQ_OK;
        }
        if (ok) {
            // Read after remapping, which may still refine the palette, and copied because it
            // belongs to the result destroyed below. Entries beyond its count stay black.
            const liq_palette* palette = liq_get_palette(result);
            for (unsigned i = 0; i < palette->count && i < 256; ++i)
                colours[i] = {palette->entries[i].r, palette->entries[i].g, palette->entries[i].b};
        }
        if (result)
            liq_result_destroy(result);
        if (image)
            liq_image_destroy(image);
        if (attr)
            liq_attr_destroy(attr);
        if (!ok) {
            strError = "colour reduction failed";
            return false;
        }
    }

    int err = 0;
    GifFileType* gif = EGifOpen(&out, GifWrite, &err);
    if (!gif) {
        strError = std::string("GIF encoder unavailable: ") + GifErrorString(err);
        return false;
    }
    // A GIF colour map must have a power of two entries, so all 256 are passed even if fewer are
    // used. As the image descriptor brings no map of its own, this one serves the whole file.
    ColorMapObject* map = GifMakeMapObject(256, colours);
    bool ok = map && EGifPutScreenDesc(gif, pic.nWidth, pic.nHeight, 8, 0, map) == GIF_OK &&
              EGifPutImageDesc(gif, 0, 0, pic.nWidth, pic.nHeight, false, nullptr) == GIF_OK;
    for (int y = 0; ok && y < pic.nHeight; ++y)
        ok = EGifPutLine(gif, &indices[static_cast<size_t>(y) * pic.nWidth], pic.nWidth) == GIF_OK;
    if (!ok)
        strError = std::string("GIF encoding failed: ") + GifErrorString(gif->Error);
    GifFreeMapObject(map);
    // Closing comes first in the condition so that it runs after a failure too and frees gif. It
    // also writes the trailer, so its own error counts, but an earlier message is kept.
    if (EGifCloseFile(gif, &err) != GIF_OK && ok) {
        strError = std::string("GIF encoding failed: ") + GifErrorString(err);
        ok = false;
    }
    return ok;
}

bool EncodeBmp(const SPictureBuffer& pic, std::vector<uint8_t>& out, std::string& strError) {
    // stb_image_write takes packed R, G, B rows. Three channels are written for a grey picture as
    // well, so the result is a 24-bit file either way.
    const size_t n = static_cast<size_t>(pic.nWidth) * pic.nHeight;
    std::vector<uint8_t> rgb(n * 3);
    for (size_t i = 0; i < n; ++i) {
        rgb[i * 3 + 0] = pic.bgrx[i * 4 + 2];
        rgb[i * 3 + 1] = pic.bgrx[i * 4 + 1];
        rgb[i * 3 + 2] = pic.bgrx[i * 4 + 0];
    }
    // Captures nothing, so that it converts to the plain function pointer stb_image_write expects;
    // the output vector travels through ctx instead.
    auto sink = [](void* ctx, void* data, int size) {
        auto* v = static_cast<std::vector<uint8_t>*>(ctx);
        v->insert(v->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    };
    if (!stbi_write_bmp_to_func(sink, &out, pic.nWidth, pic.nHeight, 3, rgb.data())) {
        strError = "BMP encoding failed";
        return false;
    }
    return true;
}
