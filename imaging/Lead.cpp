// SPDX-License-Identifier: GPL-3.0-or-later
#include "Lead.h"

#include "AtomicFile.h"
#include "AvifCodec.h"
#include "FileIo.h"
#include "PictureCodec.h"
#include "PixelRows.h"

#include <stb_image_resize.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A grab file larger than this is not a picture the program could have made.
constexpr off_t kMaxFileBytes = 512 * 1024 * 1024;

// Reads into pic. Only a plain BMP is read into pic in place, which sets
// bOverwritten; every other failure leaves pic as it was.
bool ReadPictureFile(const std::string& strPath, int nHintW, int nHintH, SPictureBuffer& pic,
                     bool& bOverwritten, std::string& strError) {
    CFd file(::open(strPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0) {
        strError = "cannot open " + strPath + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // Refuses directories and devices, and keeps the whole-file buffer further down within the
    // size limit.
    if (::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxFileBytes) {
        strError = strPath + " is not a picture file";
        return false;
    }
    const size_t nSize = static_cast<size_t>(st.st_size);
    // Room for the usual 54 bytes of BMP headers. A shorter file simply yields fewer bytes, and
    // the count goes to the parser.
    uint8_t head[64];
    const ssize_t nHead = ReadUpTo(file.Get(), head, sizeof head);
    if (nHead < 0) {
        strError = "cannot read " + strPath + ": " + std::strerror(errno);
        return false;
    }

    // The grab file of a capture device streams its rows into place, without
    // holding the whole file in memory as well.
    SBmpLayout layout;
    // There are three ways on from here: a truncated BMP fails, a plain one is streamed below, and
    // everything else goes to DecodePicture as a whole file.
    const EBmpHeader kind = ParsePlainBmpHeader(head, static_cast<size_t>(nHead), nSize, layout);
    if (kind == EBmpHeader::CutShort) {
        strError = strPath + ": BMP data cut short";
        return false;
    }
    if (kind == EBmpHeader::Plain) {
        // Multiplied in 64 bits, since 70000 x 70000 would already overflow an int, and checked
        // before anything is allocated or overwritten.
        if (static_cast<int64_t>(layout.nWidth) * layout.nHeight > CLead::kMaxPixels) {
            strError = strPath + ": picture too large (" + std::to_string(layout.nWidth) + "x" +
                       std::to_string(layout.nHeight) + ")";
            return false;
        }
        // Reading the head moved the file position up to 64 bytes in, which can be past the first
        // pixel: rows often start at byte 54.
        if (::lseek(file.Get(), static_cast<off_t>(layout.nOffset), SEEK_SET) < 0) {
            strError = "cannot read " + strPath + ": " + std::strerror(errno);
            return false;
        }
        // Set before the buffer is touched. From here on the old picture is lost, and Load must
        // discard the buffer if a read fails.
        bOverwritten = true;
        pic.Allocate(layout.nWidth, layout.nHeight);
        // Reads about 256 KB at a time. A 640-pixel row of 24 bits takes 1920 bytes, which gives
        // 136 rows; a row longer than 256 KB is read singly.
        const int nRows = std::max<int>(1, static_cast<int>((256 * 1024) / layout.nStride));
        std::vector<uint8_t> chunk(static_cast<size_t>(nRows) * layout.nStride);
        for (int i = 0; i < layout.nHeight; i += nRows) {
            const int k = std::min(nRows, layout.nHeight - i);
            const size_t nWant = static_cast<size_t>(k) * layout.nStride;
            if (ReadUpTo(file.Get(), chunk.data(), nWant) != static_cast<ssize_t>(nWant)) {
                strError = "cannot read " + strPath + ": file cut short";
                return false;
            }
            // Stored rows need not run from top to bottom, so the layout says which picture row
            // each one belongs to.
            for (int j = 0; j < k; ++j)
                ConvertBmpRow(layout, chunk.data() + static_cast<size_t>(j) * layout.nStride,
                              pic.Row(layout.RowOfStoredRow(i + j)));
        }
        FinishBmp(pic);
        return true;
    }

    std::vector<uint8_t> bytes(nSize);
    // The file may have grown since fstat, so the head can hold more bytes than nSize; the copy
    // must not run past the buffer.
    const size_t nFirst = std::min(nSize, static_cast<size_t>(nHead));
    if (nFirst > 0)
        std::memcpy(bytes.data(), head, nFirst);
    if (ReadUpTo(file.Get(), bytes.data() + nFirst, nSize - nFirst) !=
        static_cast<ssize_t>(nSize - nFirst)) {
        strError = "cannot read " + strPath + ": file changed while reading";
        return false;
    }
    // Decoded into a separate buffer, so that a broken file leaves the previous picture in pic
    // untouched.
    SPictureBuffer decoded;
    if (!DecodePicture(bytes, nHintW, nHintH, CLead::kMaxPixels, decoded, strError)) {
        strError = strPath + ": " + strError;
        return false;
    }
    pic = std::move(decoded);
    return true;
}

// Averages k by k blocks: takes a large reduction most of the way cheaply, so
// the filter that follows has only a small factor left.
SPictureBuffer BoxShrink(const SPictureBuffer& src, int k) {
    SPictureBuffer dst;
    // Whole blocks only: 1003 columns with k = 4 give 250, and the last 3 columns are not read.
    // Rows work the same way.
    dst.Allocate(src.nWidth / k, src.nHeight / k);
    dst.bGrey = src.bGrey;
    std::vector<uint32_t> sums(static_cast<size_t>(dst.nWidth) * 3);
    // Adding half the area before dividing rounds to nearest: with k = 2, a sum of 10 gives 3 and
    // a sum of 9 gives 2.
    const uint32_t area = static_cast<uint32_t>(k * k);
    for (int y = 0; y < dst.nHeight; ++y) {
        std::fill(sums.begin(), sums.end(), 0);
        for (int dy = 0; dy < k; ++dy) {
            const uint8_t* p = src.Row(y * k + dy);
            for (int x = 0; x < dst.nWidth; ++x) {
                uint32_t* s = &sums[static_cast<size_t>(x) * 3];
                for (int dx = 0; dx < k; ++dx, p += 4) {
                    s[0] += p[0];
                    s[1] += p[1];
                    s[2] += p[2];
                }
            }
        }
        uint8_t* q = dst.Row(y);
        for (int x = 0; x < dst.nWidth; ++x, q += 4)
            for (int c = 0; c < 3; ++c)
                q[c] =
                    static_cast<uint8_t>((sums[static_cast<size_t>(x) * 3 + c] + area / 2) / area);
    }
    return dst;
}

} // namespace

CLead::CLead() = default;

CLead::~CLead() = default;

// The caller must hold m_mutex, as the error text is written without locking here. Returns 1 so
// that a caller can fail in one statement.
short CLead::FailLocked(const std::string& strWhy) {
    m_strLastError = strWhy;
    return 1;
}

// Call this after letting go of m_mutex. The listener is copied under the lock and run outside it,
// so it may call CopyPixels or wait for another thread without a deadlock. It runs on the thread
// that changed the picture. While a drawing context is out nothing is announced; ReleaseDC does
// that later.
void CLead::NotifyRepaint() {
    std::function<void()> listener;
    {
        std::lock_guard lock(m_mutex);
        if (!m_bAutoRepaint || m_pCanvas)
            return;
        listener = m_repaintListener;
    }
    if (listener)
        listener();
}

short CLead::Load(const std::string& strPath, short, short, short) {
    {
        // Held while reading: a capture's frame is read into the buffer of
        // the previous one, so a large picture is not held twice.
        std::lock_guard lock(m_mutex);
        // Another thread would be waiting on the mutex that GetDC keeps, so this is met by the
        // thread that holds the context itself.
        if (m_pCanvas)
            return FailLocked("a drawing context is still out");
        const int nHintW = m_nHintWidth, nHintH = m_nHintHeight;
        // The hint serves one load and is used up even if that load fails, so it cannot shrink a
        // later picture.
        m_nHintWidth = m_nHintHeight = 0;
        const bool bHad = m_pPixels != nullptr;
        if (!bHad)
            m_pPixels = std::make_unique<SPictureBuffer>();
        std::string strError;
        bool bOverwritten = false;
        if (!ReadPictureFile(strPath, nHintW, nHintH, *m_pPixels, bOverwritten, strError)) {
            // A buffer made just for this load, or one already partly overwritten, is dropped so
            // that IsLoaded() does not report a picture that is not there. In the other cases the
            // previous picture stays.
            if (!bHad || bOverwritten)
                m_pPixels.reset();
            return FailLocked(strError);
        }
        m_strLastError.clear();
    }
    NotifyRepaint();
    return 0;
}

short CLead::LoadPixels(int nWidth, int nHeight, const uint8_t* pRgb) {
    {
        std::lock_guard lock(m_mutex);
        if (m_pCanvas)
            return FailLocked("a drawing context is still out");
        // Refused before the old picture is touched, so a bad call leaves it in place.
        if (!pRgb || nWidth < 1 || nHeight < 1 ||
            static_cast<int64_t>(nWidth) * nHeight > kMaxPixels)
            return FailLocked("no picture of " + std::to_string(nWidth) + "x" +
                              std::to_string(nHeight));
        // Into the previous picture's buffer, as a load from a file does.
        if (!m_pPixels)
            m_pPixels = std::make_unique<SPictureBuffer>();
        SPictureBuffer& pic = *m_pPixels;
        pic.Allocate(nWidth, nHeight);
        // Converted as one run of pixels, so pRgb must hold nWidth * nHeight * 3 bytes with no
        // padding between rows.
        CPixelRows::RgbToBgrx(pRgb, pic.bgrx.data(), static_cast<size_t>(nWidth) * nHeight);
        FinishBmp(pic);
        m_strLastError.clear();
    }
    NotifyRepaint();
    return 0;
}

short CLead::CreateBlank(int nWidth, int nHeight, int crColour) {
    {
        std::lock_guard lock(m_mutex);
        if (m_pCanvas)
            return FailLocked("a drawing context is still out");
        if (nWidth < 1 || nHeight < 1 || static_cast<int64_t>(nWidth) * nHeight > kMaxPixels)
            return FailLocked("no picture of " + std::to_string(nWidth) + "x" +
                              std::to_string(nHeight));
        auto pic = std::make_unique<SPictureBuffer>();
        pic->Allocate(nWidth, nHeight);
        const uint32_t c = static_cast<uint32_t>(crColour);
        // The colour has red in its lowest byte and blue in its third, the reverse of the buffer:
        // 0x0000FF is red and becomes the bytes 0, 0, 255, 0.
        const uint8_t bgrx[4] = {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), 0};
        for (size_t i = 0; i < pic->bgrx.size(); i += 4)
            std::memcpy(&pic->bgrx[i], bgrx, 4);
        m_pPixels = std::move(pic);
        m_strLastError.clear();
    }
    NotifyRepaint();
    return 0;
}

// Encodes into memory under the lock and writes the file after releasing it, so a slow disk does
// not hold up a view that copies pixels. The file holds the picture as it was when encoded, even
// if another thread changes it meanwhile.
short CLead::Save(const std::string& strPath, short nFormat, short nBits, short nQuality, bool) {
    std::vector<uint8_t> data;
    std::string strError;
    SReplaceOptions how;
    {
        std::lock_guard lock(m_mutex);
        if (!m_pPixels)
            return FailLocked("no picture to save");
        if (m_bScratchSaves)
            how.durability = EDurability::Scratch;
        const SPictureBuffer& pic = *m_pPixels;
        // Eight bits asks for grey even from a colour picture. This matters to the JPEG, AVIF and
        // PNG encoders; the others are not given the flag.
        const bool bGrey = pic.bGrey || nBits == 8;
        // The quality factor runs from 2 (best) to 255 (smallest file).
        const int nFactor = nQuality <= 0 ? 62 : std::clamp<int>(nQuality, 2, 255);
        bool ok = false;
        // JPEG, WebP and AVIF take the Image Quality the factor came from.
        const int q = std::clamp(static_cast<int>(std::lround((257 - nFactor) / 2.607)), 1, 100);
        // q undoes GetQualityFactor: factor 62 gives 195 / 2.607 = 74.8, so 75. The ends of the
        // range, 2 and 255, give 98 and 1.
        switch (nFormat) {
        case kFormatJpeg:
            ok = EncodeJpeg(pic, bGrey, q, data, strError);
            break;
        case kFormatWebp:
            ok = EncodeWebp(pic, q, data, strError);
            break;
        case kFormatAvif:
            ok = EncodeAvif(pic, bGrey, q, data, strError);
            break;
        case kFormatPng: {
            // Lossless either way: a lower quality asks for a smaller file.
            const int level = static_cast<int>(std::lround(1 + 8.0 * (nFactor - 2) / 253));
            // Factor 2 gives level 1, the default 62 gives 3 and 255 gives 9.
            ok = EncodePng(pic, bGrey, level, data, strError);
            break;
        }
        // Takes no quality, so the -1 that GetSaveFormat passes for GIF has no effect on the
        // result.
        case kFormatGif:
            ok = EncodeGif(pic, data, strError);
            break;
        case kFormatBmp:
            ok = EncodeBmp(pic, data, strError);
            break;
        default:
            strError = "unknown save format " + std::to_string(nFormat);
        }
        if (!ok)
            return FailLocked(strError);
    }
    // Writing, like reading, does not hold the picture.
    std::string strReason;
    if (!ReplaceFile(strPath, data.data(), data.size(), how, strReason)) {
        // The lock was released for the write, and FailLocked needs it again.
        std::lock_guard lock(m_mutex);
        return FailLocked("cannot write " + strPath + ": " + strReason);
    }
    std::lock_guard lock(m_mutex);
    m_strLastError.clear();
    return 0;
}

short CLead::ConvertToGrayscale(short) {
    {
        std::lock_guard lock(m_mutex);
        // Fails without setting an error text, as Resize does, so GetLastError() still tells of an
        // earlier step.
        if (!m_pPixels || m_pCanvas)
            return 1;
        SPictureBuffer& pic = *m_pPixels;
        uint8_t* p = pic.bgrx.data();
        // The brightness is worked out from the old channels before any is overwritten. Pixels
        // stay four bytes wide with three equal channels, so code that ignores bGrey still shows
        // grey.
        for (size_t i = 0, n = static_cast<size_t>(pic.nWidth) * pic.nHeight; i < n; ++i, p += 4)
            p[0] = p[1] = p[2] = Luma(p);
        pic.bGrey = true;
    }
    NotifyRepaint();
    return 0;
}

void CLead::SetScratchSaves(bool bScratch) {
    std::lock_guard lock(m_mutex);
    m_bScratchSaves = bScratch;
}

void CLead::SetResizeFilter(short nFilter) {
    std::lock_guard lock(m_mutex);
    m_nResizeFilter = nFilter;
}

short CLead::Resize(float fWidth, float fHeight, short) {
    {
        std::lock_guard lock(m_mutex);
        // Written as !(x >= 1) rather than x < 1 so that NaN is refused too.
        if (!m_pPixels || m_pCanvas || !(fWidth >= 1) || !(fHeight >= 1))
            return 1;
        const int w = static_cast<int>(std::lround(fWidth));
        const int h = static_cast<int>(std::lround(fHeight));
        if (static_cast<int64_t>(w) * h > kMaxPixels)
            return 1;
        const SPictureBuffer& src = *m_pPixels;
        auto dst = std::make_unique<SPictureBuffer>();
        dst->Allocate(w, h);
        dst->bGrey = src.bGrey;
        if (m_nResizeFilter == kResizeResample) {
            const SPictureBuffer* from = &src;
            SPictureBuffer shrunk;
            // The smaller ratio is used so that the shrunk picture never falls below the target on
            // either side: 4000x3000 to 320x240 gives k = 12 and 333x250, which the filter
            // finishes. An enlargement gives 0 and skips the step.
            const int k = std::min(src.nWidth / w, src.nHeight / h);
            if (k >= 2) {
                shrunk = BoxShrink(src, k);
                from = &shrunk;
            }
            // An exact factor, such as 1280x960 to 320x240, is finished by the averaging alone and
            // needs no second filter.
            if (from->nWidth == w && from->nHeight == h)
                dst->bgrx = from->bgrx;
            else
                stbir_resize_uint8_generic(from->bgrx.data(), from->nWidth, from->nHeight,
                                           from->Stride(), dst->bgrx.data(), w, h, dst->Stride(), 4,
                                           STBIR_ALPHA_CHANNEL_NONE, 0, STBIR_EDGE_CLAMP,
                                           STBIR_FILTER_DEFAULT, STBIR_COLORSPACE_LINEAR, nullptr);
        } else {
            // Takes the nearest earlier source pixel. The column is divided before it is
            // multiplied by 4, so the offset stays on a pixel boundary: x = 1 from 10 columns to 4
            // gives pixel 2, byte 8, not byte 10.
            for (int y = 0; y < h; ++y) {
                const uint8_t* srow = src.Row(static_cast<int>(int64_t(y) * src.nHeight / h));
                uint32_t* drow = reinterpret_cast<uint32_t*>(dst->Row(y));
                for (int x = 0; x < w; ++x)
                    std::memcpy(&drow[x], srow + int64_t(x) * src.nWidth / w * 4, 4);
            }
        }
        // Must come last, since src refers to the picture that is freed here.
        m_pPixels = std::move(dst);
    }
    NotifyRepaint();
    return 0;
}

// Applies to the next Load alone; LoadPixels neither uses nor clears it. Negative sizes become 0.
void CLead::SetLoadSizeHint(int nWidth, int nHeight) {
    std::lock_guard lock(m_mutex);
    m_nHintWidth = std::max(0, nWidth);
    m_nHintHeight = std::max(0, nHeight);
}

// The canvas points straight into the pixel buffer, so the methods that replace or free that
// buffer refuse while m_pCanvas is set. Returns null without a picture, or when this thread
// already holds a context; another thread waits instead. A non-null result must be followed by
// ReleaseDC.
SCanvas* CLead::GetDC() {
    std::unique_lock lock(m_mutex);
    if (!m_pPixels || m_pCanvas)
        return nullptr;
    SPictureBuffer& pic = *m_pPixels;
    m_pCanvas =
        std::make_unique<SCanvas>(SCanvas{pic.bgrx.data(), pic.nWidth, pic.nHeight, pic.Stride()});
    // Keeps the mutex locked after the return. ReleaseDC therefore has to run on the same thread,
    // and as it locks again there, m_mutex has to be recursive.
    m_dcLock = std::move(lock);
    return m_pCanvas.get();
}

short CLead::ReleaseDC() {
    {
        std::lock_guard lock(m_mutex);
        if (!m_pCanvas)
            return 1;
        m_pCanvas.reset();
        // Whatever was drawn may carry colour again.
        m_pPixels->bGrey = false;
        // Gives back the lock GetDC kept, while the guard still holds its own. The mutex is free
        // once the block ends, before the listener is called.
        if (m_dcLock.owns_lock())
            m_dcLock.unlock();
    }
    NotifyRepaint();
    return 0;
}

// Changes made while this is off are not announced later: switching it on does not call the
// listener.
void CLead::SetAutoRepaint(bool bOn) {
    std::lock_guard lock(m_mutex);
    m_bAutoRepaint = bOn;
}

// Leaves the picture alone while a context is out, because the canvas points into it. The listener
// is not told, so a view keeps what it last copied.
void CLead::Unload() {
    std::lock_guard lock(m_mutex);
    if (!m_pCanvas)
        m_pPixels.reset();
}

short CLead::Refresh() {
    return 0;
}

short CLead::ForceRepaint() {
    NotifyRepaint();
    return 0;
}

// A call already under way on another thread uses its own copy of the old listener, so that one
// may still run after this returns. An empty function stops the calls.
void CLead::SetRepaintListener(std::function<void()> listener) {
    std::lock_guard lock(m_mutex);
    m_repaintListener = std::move(listener);
}

// Gives size and pixels from one locked moment, whereas separate GetWidth and GetHeight calls may
// straddle a load. Without a picture the arguments stay unchanged.
bool CLead::CopyPixels(int& nWidth, int& nHeight, std::vector<uint8_t>& rgb) const {
    std::lock_guard lock(m_mutex);
    if (!m_pPixels)
        return false;
    const SPictureBuffer& pic = *m_pPixels;
    nWidth = pic.nWidth;
    nHeight = pic.nHeight;
    rgb.resize(static_cast<size_t>(nWidth) * nHeight * 3);
    for (size_t i = 0, n = static_cast<size_t>(nWidth) * nHeight; i < n; ++i) {
        // Swaps blue and red and drops the fourth byte.
        rgb[i * 3 + 0] = pic.bgrx[i * 4 + 2];
        rgb[i * 3 + 1] = pic.bgrx[i * 4 + 1];
        rgb[i * 3 + 2] = pic.bgrx[i * 4 + 0];
    }
    return true;
}

int CLead::GetWidth() const {
    std::lock_guard lock(m_mutex);
    return m_pPixels ? m_pPixels->nWidth : 0;
}

int CLead::GetHeight() const {
    std::lock_guard lock(m_mutex);
    return m_pPixels ? m_pPixels->nHeight : 0;
}

int CLead::GetBitsPerPixel() const {
    std::lock_guard lock(m_mutex);
    // Reports the kind of picture, not its storage, which is 32 bits per pixel in both cases.
    return m_pPixels ? (m_pPixels->bGrey ? 8 : 24) : 0;
}

bool CLead::IsLoaded() const {
    std::lock_guard lock(m_mutex);
    return m_pPixels != nullptr;
}

// Returns a copy, as another thread may change the text once the lock is released. Successful
// loads, saves and CreateBlank clear it.
std::string CLead::GetLastError() const {
    std::lock_guard lock(m_mutex);
    return m_strLastError;
}
