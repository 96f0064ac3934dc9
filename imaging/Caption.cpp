#include "Caption.h"

#include <glib.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <mutex>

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

void SetColour(cairo_t* cr, int cr0BGR) {
    const unsigned c = static_cast<unsigned>(cr0BGR);
    cairo_set_source_rgb(cr, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                         ((c >> 16) & 0xFF) / 255.0);
}

// Pango's default font map is one per thread, and each capture runs on a
// thread of its own: every caption would match its fonts anew and drop
// them again. One map serves the whole process instead; Pango objects are
// not thread-safe, so a caption is laid out and drawn under its lock.
std::mutex g_fontMapMutex;

PangoFontMap* SharedFontMap() {
    static PangoFontMap* const pMap = pango_cairo_font_map_new();
    return pMap;
}

} // namespace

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

SCaptionBox DrawCaptionText(cairo_t* cr, const SCaptionStyle& style, const std::string& strText) {
    SCaptionBox box;
    if (!cr || strText.empty())
        return box;

    std::lock_guard lock(g_fontMapMutex);
    PangoContext* context = pango_font_map_create_context(SharedFontMap());
    pango_cairo_update_context(cr, context);
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);
    PangoFontDescription* font = pango_font_description_new();
    // The generic face behind the named one stands in for a face this system
    // lacks, as a proportional sans-serif.
    const std::string strFamily = style.strFontName.empty() ? "Sans" : style.strFontName + ",Sans";
    pango_font_description_set_family(font, strFamily.c_str());
    pango_font_description_set_weight(font, PANGO_WEIGHT_NORMAL);
    pango_font_description_set_style(font, PANGO_STYLE_NORMAL);
    pango_font_description_set_absolute_size(font, GetCaptionCharHeight(style.nFontSize) *
                                                       static_cast<double>(PANGO_SCALE));
    pango_layout_set_font_description(layout, font);
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    const std::string strUtf8 = ToUtf8(strText);
    pango_layout_set_text(layout, strUtf8.data(), static_cast<int>(strUtf8.size()));

    PangoRectangle logical{};
    pango_layout_get_pixel_extents(layout, nullptr, &logical);
    box.cx = logical.width;
    box.cy = logical.height;
    const SCaptionPoint origin = GetCaptionOrigin(
        style.nOrientation, box.cx, box.cy, style.nImageWidth, style.nImageHeight, style.nOffset);
    box.x = origin.x;
    box.y = origin.y;

    cairo_save(cr);
    cairo_translate(cr, origin.x, origin.y);
    // Escapement turns counter-clockwise on the screen, where y grows downward.
    cairo_rotate(cr, -GetCaptionAngle(style.nOrientation) * M_PI / 180.0);
    if (style.bDrawBackground) {
        SetColour(cr, style.crBackgroundColor);
        cairo_rectangle(cr, 0, 0, box.cx, box.cy);
        cairo_fill(cr);
    }
    SetColour(cr, style.crFontColor);
    cairo_move_to(cr, -logical.x, -logical.y);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);

    pango_font_description_free(font);
    g_object_unref(layout);
    return box;
}
