// SPDX-License-Identifier: GPL-3.0-or-later
// The picture component behind the image windows: one picture in memory that
// can be loaded from a file, drawn on through its pixels, turned grey,
// resized and saved as BMP, GIF, JPEG, PNG, WebP or AVIF. The operations keep
// the calls and results the rest of the program is written against: load and save
// return 0 on success, everything else reports nothing the callers look at.
//
// Every call locks the object, so the capture job's thread may drive it while
// the UI thread takes copies for display. Nothing is shared between objects.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Canvas.h"

struct SPictureBuffer;

class CLead {
public:
    // Save format codes.
    static constexpr short kFormatGif = 2;
    static constexpr short kFormatJpeg = 10;
    static constexpr short kFormatPng = 75;
    static constexpr short kFormatBmp = 6;
    static constexpr short kFormatWebp = 80;
    static constexpr short kFormatAvif = 81;

    // The resize filter property takes this value before every resize.
    static constexpr short kResizeResample = 3;

    // A picture larger than this is refused at load: its pixels alone would
    // take more memory than a capture should ever need.
    static constexpr int64_t kMaxPixels = 40'000'000;

    CLead();
    ~CLead();
    CLead(const CLead&) = delete;
    CLead& operator=(const CLead&) = delete;

    // Loads a picture file (JPEG, PNG, WebP, AVIF, GIF, BMP and the other formats stb_image
    // reads; the format is taken from the content, not the name). The three
    // short arguments are accepted as the callers pass them (0, 0, 1). Returns
    // 0 on success; on failure GetLastError() says why and the previous
    // picture stays, unless a BMP was cut short while its rows were read
    // (then no picture is left).
    short Load(const std::string& strPath, short nPage = 0, short nFlags = 0, short nCount = 1);

    // Replaces the picture by width by height pixels of 8-bit R, G, B rows,
    // top to bottom (3 * width bytes each), as a 24-bit BMP file of them
    // would load. Returns 0 on success; the previous picture stays otherwise.
    short LoadPixels(int nWidth, int nHeight, const uint8_t* pRgb);

    // Replaces the picture by one of width by height in one colour
    // (0x00BBGGRR). Returns 0 on success.
    short CreateBlank(int nWidth, int nHeight, int crColour);
    // Drops the picture and its memory (IsLoaded is false afterwards); kept
    // while a drawing context is out.
    void Unload();

    // Saves the picture: format code, bits per pixel (8 or 24; GIF is always
    // 8-bit with at most 256 colours) and quality factor (2 best to 255
    // smallest; JPEG, WebP and AVIF quality and PNG compression level are
    // derived from it,
    // -1 or 0 take the default). A grey picture is saved grey. The file is
    // written under a temporary name and renamed into place, so a reader
    // never meets half a picture and a failed save leaves the old file.
    // Returns 0 on success.
    short Save(const std::string& strPath, short nFormat, short nBits, short nQuality,
               bool bMultiPage = false);

    // Saves go to scratch files that a flushed copy follows: the new file is
    // still swapped in in one step, but not written out at once (EDurability::Scratch).
    void SetScratchSaves(bool bScratch);

    // Converts to an 8-bit grey picture (nBits is 8).
    short ConvertToGrayscale(short nBits = 8);

    // Resize filter property; kResizeResample (a good area filter) is the one
    // the program uses, any other value resizes by nearest pixel.
    void SetResizeFilter(short nFilter);
    // Stretches the picture to exactly width by height pixels.
    short Resize(float fWidth, float fHeight, short nFlags = 0);

    // A hint for the next load: a JPEG is decoded at the smallest built-in
    // scale that still covers width by height, for a resize that follows.
    // 0, 0 (the default) decodes at full size. The hint lasts one load.
    void SetLoadSizeHint(int nWidth, int nHeight);

    // A drawing surface on the picture's pixels; what is drawn becomes part
    // of the picture when it is released. Returns nullptr when there is no
    // picture or a surface is already out. The object stays locked against
    // other threads until ReleaseDC.
    SCanvas* GetDC();
    short ReleaseDC();

    // Repainting is automatic once a drawing context is released; these keep
    // the call sequence the callers use and notify the repaint listener.
    void SetAutoRepaint(bool bOn);
    short Refresh();
    short ForceRepaint();

    // Called (outside the lock) after a load, a released drawing context,
    // grey conversion, resize or ForceRepaint, so a view can take a copy.
    void SetRepaintListener(std::function<void()> listener);

    // The picture as 8-bit R, G, B rows top to bottom (3 * width bytes each).
    bool CopyPixels(int& nWidth, int& nHeight, std::vector<uint8_t>& rgb) const;

    int GetWidth() const;
    int GetHeight() const;
    // 8 for a grey picture, 24 otherwise; 0 when nothing is loaded.
    int GetBitsPerPixel() const;
    bool IsLoaded() const;
    // Why the last failing Load or Save failed.
    std::string GetLastError() const;

private:
    short FailLocked(const std::string& strWhy);
    void NotifyRepaint();

    mutable std::recursive_mutex m_mutex;
    std::unique_ptr<SPictureBuffer> m_pPixels;
    short m_nResizeFilter = kResizeResample;
    bool m_bScratchSaves = false;
    bool m_bAutoRepaint = true;
    int m_nHintWidth = 0;
    int m_nHintHeight = 0;
    std::unique_ptr<SCanvas> m_pCanvas;
    std::unique_lock<std::recursive_mutex> m_dcLock;
    std::string m_strLastError;
    std::function<void()> m_repaintListener;
};
