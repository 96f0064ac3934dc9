// SPDX-License-Identifier: GPL-3.0-or-later
#include "Caption.h"

#include "CaptionFonts.h"

#include <glib.h>
#include <pango/pangoft2.h>
#include <pixman.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace {

// Profile files from older systems may hold the caption in Latin-1; Pango
// takes only UTF-8, so stray bytes are read as Latin-1 rather than dropped.
std::string ToUtf8(const std::string& s) {
    if (g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr))
        return s;
    std::string out;
    out.reserve(s.size() * 2);
    for (unsigned char c : s) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// An opaque colour (0x00BBGGRR) in the 16 bits per channel pixman takes.
pixman_color_t PixmanColour(int cr0BGR) {
    const unsigned c = static_cast<unsigned>(cr0BGR);
    return {static_cast<uint16_t>((c & 0xFF) * 257), static_cast<uint16_t>(((c >> 8) & 0xFF) * 257),
            static_cast<uint16_t>(((c >> 16) & 0xFF) * 257), 0xFFFF};
}

// Where the text's own axes (u along the line, v down from its top) land on
// the picture: the text starts at the origin and is turned counter-clockwise
// on the screen by its escapement, where y grows downward.
struct STextPlacement {
    int x0 = 0, y0 = 0; // the origin
    int nAngle = 0;     // 0, 90 or 270

    // The picture pixel that text pixel (u, v) covers.
    void PixelOf(int u, int v, int& x, int& y) const {
        switch (nAngle) {
        case 90: // the line reads upward
            x = x0 + v;
            y = y0 - u - 1;
            break;
        case 270: // the line reads downward
            x = x0 - v - 1;
            y = y0 + u;
            break;
        default:
            x = x0 + u;
            y = y0 + v;
        }
    }
    // The picture rectangle [x0, x1) x [y0, y1) that text rectangle
    // [u0, u1) x [v0, v1) covers.
    pixman_box32_t BoxOf(int u0, int v0, int u1, int v1) const {
        int ax, ay, bx, by;
        PixelOf(u0, v0, ax, ay);
        PixelOf(u1 - 1, v1 - 1, bx, by);
        return {std::min(ax, bx), std::min(ay, by), std::max(ax, bx) + 1, std::max(ay, by) + 1};
    }
    // The text pixel that picture pixel (x, y) shows.
    void TextPixelOf(int x, int y, int& u, int& v) const {
        switch (nAngle) {
        case 90:
            u = y0 - 1 - y;
            v = x - x0;
            break;
        case 270:
            u = y - y0;
            v = x0 - 1 - x;
            break;
        default:
            u = x - x0;
            v = y - y0;
        }
    }
};

// The height of the line and where its baseline lies, in whole pixels below
// its top: the largest ascent and descent of the line's fonts as FreeType
// rounds them for the size, so that text and box stand on the same pixel
// rows at every size. False for a line without fonts.
bool GetHintedLine(PangoLayout* layout, int& nAscent, int& nDescent) {
    nAscent = nDescent = 0;
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    for (GSList* p = line ? line->runs : nullptr; p; p = p->next) {
        const auto* run = static_cast<PangoGlyphItem*>(p->data);
        // The face of a font of this map; there is no newer call for it.
        G_GNUC_BEGIN_IGNORE_DEPRECATIONS
        FT_Face face = pango_ft2_font_get_face(run->item->analysis.font);
        G_GNUC_END_IGNORE_DEPRECATIONS
        if (!face || !face->size)
            continue;
        const FT_Size_Metrics& m = face->size->metrics;
        nAscent = std::max(nAscent, static_cast<int>((m.ascender + 63) >> 6));
        nDescent = std::max(nDescent, static_cast<int>((-m.descender + 63) >> 6));
    }
    return nAscent + nDescent > 0;
}

pixman_box32_t Clip(pixman_box32_t b, const SCanvas& canvas) {
    return {std::max(b.x1, 0), std::max(b.y1, 0), std::min(b.x2, canvas.nWidth),
            std::min(b.y2, canvas.nHeight)};
}

bool IsEmpty(const pixman_box32_t& b) {
    return b.x1 >= b.x2 || b.y1 >= b.y2;
}

// Pango's default font map is one per thread, and a capture runs on
// whichever worker thread is free, which may be a new one: captions would
// match their fonts anew and drop them again. One map serves the whole
// process instead; Pango objects are not thread-safe, so a caption is laid
// out and drawn under its lock.
std::mutex g_fontMapMutex;

// Never destroyed: a worker may still draw while the process exits.
CCaptionFonts& ProcessFonts() {
    static CCaptionFonts* const pFonts = new CCaptionFonts;
    return *pFonts;
}

} // namespace

void UseCaptionFontCache(const std::string& strCacheFile) {
    std::lock_guard lock(g_fontMapMutex);
    ProcessFonts().UseCache(strCacheFile);
}

int GetCaptionCharHeight(int nPoints, int nDpi) {
    return static_cast<int>(std::lround(nPoints * static_cast<double>(nDpi) / 72.0));
}

int GetCaptionAngle(int nOrientation) {
    switch (nOrientation) {
    case 0:
        return 270;
    case 2:
        return 90;
    default:
        return 0;
    }
}

SCaptionPoint GetCaptionOrigin(int nOrientation, int cx, int cy, int nWidth, int nHeight, int d) {
    switch (nOrientation) {
    case 0:
        return {d + cy, d};
    case 1:
        return {d, nHeight - d - cy};
    case 2:
        return {nWidth - d - cy, nHeight - d};
    case 3:
        return {nWidth - d - cx, d};
    default:
        return {100, 100};
    }
}

SCaptionBox DrawCaptionText(SCanvas* canvas, const SCaptionStyle& style,
                            const std::string& strText) {
    return DrawCaptionText(ProcessFonts(), canvas, style, strText);
}

SCaptionBox DrawCaptionText(CCaptionFonts& fonts, SCanvas* canvas, const SCaptionStyle& style,
                            const std::string& strText) {
    SCaptionBox box;
    if (!canvas || !canvas->pBgrx || strText.empty())
        return box;

    std::lock_guard lock(g_fontMapMutex);
    // The generic face behind the named one stands in for a face this system
    // lacks, as a proportional sans-serif.
    const std::string strFamily = style.strFontName.empty() ? "Sans" : style.strFontName + ",Sans";
    const int nPixels = GetCaptionCharHeight(style.nFontSize);
    const std::string strUtf8 = ToUtf8(strText);
    const std::string strRequest = CCaptionFonts::Request(strFamily, nPixels);
    PangoFontMap* map = fonts.MapFor(strRequest, strUtf8);
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);
    PangoFontDescription* font = pango_font_description_new();
    pango_font_description_set_family(font, strFamily.c_str());
    pango_font_description_set_weight(font, PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(font, nPixels * static_cast<double>(PANGO_SCALE));
    pango_layout_set_font_description(layout, font);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    pango_layout_set_text(layout, strUtf8.data(), static_cast<int>(strUtf8.size()));
    fonts.Learn(map, strRequest, strUtf8, layout);

    PangoRectangle ink{}, logical{};
    pango_layout_get_pixel_extents(layout, &ink, &logical);
    int nAscent = 0, nDescent = 0;
    const bool bHinted = GetHintedLine(layout, nAscent, nDescent);
    box.cx = logical.width;
    box.cy = bHinted ? nAscent + nDescent : logical.height;
    // Where the layout's top goes, in Pango units below the text cell's top.
    const int nTop = bHinted ? nAscent * PANGO_SCALE - pango_layout_get_baseline(layout)
                             : -logical.y * PANGO_SCALE;
    const SCaptionPoint origin = GetCaptionOrigin(
        style.nOrientation, box.cx, box.cy, style.nImageWidth, style.nImageHeight, style.nOffset);
    box.x = origin.x;
    box.y = origin.y;
    const STextPlacement place{origin.x, origin.y, GetCaptionAngle(style.nOrientation)};

    pixman_image_t* dest =
        pixman_image_create_bits(PIXMAN_x8r8g8b8, canvas->nWidth, canvas->nHeight,
                                 reinterpret_cast<uint32_t*>(canvas->pBgrx), canvas->nStride);
    if (style.bDrawBackground && box.cx > 0 && box.cy > 0) {
        const pixman_box32_t cell = Clip(place.BoxOf(0, 0, box.cx, box.cy), *canvas);
        if (!IsEmpty(cell)) {
            const pixman_color_t colour = PixmanColour(style.crBackgroundColor);
            pixman_image_fill_boxes(PIXMAN_OP_SRC, dest, &colour, 1, &cell);
        }
    }

    // The text's coverage, laid out unturned from the origin with its
    // baseline on a pixel row, over the part of its ink (and a pixel more
    // each side) that falls on the picture; then turned into the picture's
    // axes and laid on in the text colour.
    const int u0 = ink.x - logical.x - 1, v0 = ink.y + nTop / PANGO_SCALE - 2;
    const pixman_box32_t area =
        ink.width > 0 && ink.height > 0
            ? Clip(place.BoxOf(u0, v0, u0 + ink.width + 2, v0 + ink.height + 4), *canvas)
            : pixman_box32_t{0, 0, 0, 0};
    if (!IsEmpty(area)) {
        // The text rectangle the visible area shows.
        int ua, va, ub, vb;
        place.TextPixelOf(area.x1, area.y1, ua, va);
        place.TextPixelOf(area.x2 - 1, area.y2 - 1, ub, vb);
        const int tu = std::min(ua, ub), tv = std::min(va, vb);
        FT_Bitmap text{};
        text.width = static_cast<unsigned>(std::abs(ub - ua) + 1);
        text.rows = static_cast<unsigned>(std::abs(vb - va) + 1);
        text.pitch = static_cast<int>((text.width + 3) & ~3u);
        text.num_grays = 256;
        text.pixel_mode = FT_PIXEL_MODE_GRAY;
        std::vector<uint8_t> coverage(static_cast<size_t>(text.pitch) * text.rows);
        text.buffer = coverage.data();
        pango_ft2_render_layout_subpixel(&text, layout, (-logical.x - tu) * PANGO_SCALE,
                                         nTop - tv * PANGO_SCALE);

        const int w = area.x2 - area.x1, h = area.y2 - area.y1;
        const int nMaskStride = (w + 3) & ~3;
        std::vector<uint8_t> turned;
        const uint8_t* pMask = coverage.data();
        if (place.nAngle != 0) {
            turned.resize(static_cast<size_t>(nMaskStride) * h);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    int u, v;
                    place.TextPixelOf(area.x1 + x, area.y1 + y, u, v);
                    turned[static_cast<size_t>(y) * nMaskStride + x] =
                        coverage[static_cast<size_t>(v - tv) * text.pitch + (u - tu)];
                }
            pMask = turned.data();
        }
        pixman_image_t* mask = pixman_image_create_bits(
            PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(const_cast<uint8_t*>(pMask)),
            place.nAngle != 0 ? nMaskStride : text.pitch);
        const pixman_color_t colour = PixmanColour(style.crFontColor);
        pixman_image_t* ink_colour = pixman_image_create_solid_fill(&colour);
        pixman_image_composite32(PIXMAN_OP_OVER, ink_colour, mask, dest, 0, 0, 0, 0, area.x1,
                                 area.y1, w, h);
        pixman_image_unref(ink_colour);
        pixman_image_unref(mask);
    }
    pixman_image_unref(dest);

    pango_font_description_free(font);
    g_object_unref(layout);
    return box;
}
