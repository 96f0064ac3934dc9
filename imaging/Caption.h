// SPDX-License-Identifier: GPL-3.0-or-later
// Drawing a caption: one line of text in a corner of the picture, turned a
// quarter turn for the two corners whose text runs along the side edge, with
// or without an opaque background box. Positions follow the configured
// picture size, not the size of the picture actually loaded.
#pragma once

#include "Canvas.h"

#include <string>

struct SCaptionStyle {
    std::string strFontName = "Arial";
    int nFontSize = 10;         // points
    int crFontColor = 0xff0000; // 0x00BBGGRR
    int bDrawBackground = 0;
    int crBackgroundColor = 0; // 0x00BBGGRR
    int nOrientation = 2;      // corner code
    int nOffset = 10;          // pixels from the edges
    int nImageWidth = 320;     // configured picture size
    int nImageHeight = 240;
};

// Screen resolution the font size is converted at.
constexpr int kCaptionDpi = 96;

// Character height in pixels of a font of nPoints at nDpi (10 pt gives 13).
int GetCaptionCharHeight(int nPoints, int nDpi = kCaptionDpi);

// Escapement in degrees: 270 for code 0, 90 for code 2, 0 otherwise.
int GetCaptionAngle(int nOrientation);

struct SCaptionPoint {
    int x = 0;
    int y = 0;
};

// Start point of a text cx by cy pixels (unrotated) for a corner code, on a
// picture of width by height with offset d.
SCaptionPoint GetCaptionOrigin(int nOrientation, int cx, int cy, int nWidth, int nHeight, int d);

struct SCaptionBox {
    int x = 0, y = 0, cx = 0, cy = 0; // unrotated text cell and where it starts
};

// Lets captions find their fonts through the match cache in strCacheFile
// (made when missing) instead of loading fontconfig's whole configuration,
// which costs a short run more than the rest of its caption. The pictures are
// the same either way. Call before the first caption, and only in a program
// where nothing but captions uses fontconfig: a cached font's configuration
// becomes the process's current one.
void UseCaptionFontCache(const std::string& strCacheFile);

// Draws strText on the canvas and returns the unrotated text size and
// origin used. An empty text draws nothing. A face that does not exist falls
// back to the default sans-serif face.
SCaptionBox DrawCaptionText(SCanvas* canvas, const SCaptionStyle& style,
                            const std::string& strText);

class CCaptionFonts;
// The same through the given font maps instead of the process's own.
SCaptionBox DrawCaptionText(CCaptionFonts& fonts, SCanvas* canvas, const SCaptionStyle& style,
                            const std::string& strText);
