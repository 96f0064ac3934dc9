// SPDX-License-Identifier: GPL-3.0-or-later
// Scratch directories and pixel helpers shared by the imaging tests.
#pragma once

#include "Lead.h"
#include "TempDir.h"

#include <cairo.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

// The imaging tests' scratch directory.
class TempDir : public CTempDir {
public:
    TempDir() : CTempDir("imaging") {}
};

// Runs a test body with the current directory moved into a scratch folder,
// where the capture device object keeps its scratch files.
class CurrentDirScope {
public:
    explicit CurrentDirScope(const std::string& dir) {
        char buf[PATH_MAX];
        m_old = ::getcwd(buf, sizeof buf) ? buf : "/";
        if (::chdir(dir.c_str()) != 0)
            std::abort();
    }
    ~CurrentDirScope() { (void)::chdir(m_old.c_str()); }

private:
    std::string m_old;
};

struct SRgb {
    int r = 0, g = 0, b = 0;
};

struct SBox {
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1; // inclusive; empty when x1 < 0
    bool Empty() const { return x1 < 0; }
    int Width() const { return Empty() ? 0 : x1 - x0 + 1; }
    int Height() const { return Empty() ? 0 : y1 - y0 + 1; }
};

// A decoded copy of a picture with per-pixel access.
struct SPixelsCopy {
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;

    explicit SPixelsCopy(const CLead& lead) { lead.CopyPixels(w, h, rgb); }
    SRgb At(int x, int y) const {
        const uint8_t* p = &rgb[(static_cast<size_t>(y) * w + x) * 3];
        return {p[0], p[1], p[2]};
    }
    // Bounding box of the pixels for which pred is true.
    template <class Pred> SBox BoxOf(Pred pred) const {
        SBox box;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (pred(At(x, y))) {
                    box.x0 = std::min(box.x0, x);
                    box.y0 = std::min(box.y0, y);
                    box.x1 = std::max(box.x1, x);
                    box.y1 = std::max(box.y1, y);
                }
        return box;
    }
    bool AllGrey() const {
        for (size_t i = 0; i < rgb.size(); i += 3)
            if (rgb[i] != rgb[i + 1] || rgb[i] != rgb[i + 2])
                return false;
        return true;
    }
};

// A Cairo context on the pixels a picture lends out, to draw test pictures
// with; the pixels go back to the picture at Release() or at the end.
class CCairoCanvas {
public:
    explicit CCairoCanvas(CLead& lead) : m_lead(lead) {
        SCanvas* canvas = lead.GetDC();
        if (!canvas)
            return;
        m_pSurface = cairo_image_surface_create_for_data(
            canvas->pBgrx, CAIRO_FORMAT_RGB24, canvas->nWidth, canvas->nHeight, canvas->nStride);
        m_pContext = cairo_create(m_pSurface);
    }
    ~CCairoCanvas() { Release(); }
    CCairoCanvas(const CCairoCanvas&) = delete;
    CCairoCanvas& operator=(const CCairoCanvas&) = delete;

    cairo_t* Context() const { return m_pContext; }
    // The picture's ReleaseDC answer; 1 when nothing was lent.
    short Release() {
        if (!m_pContext)
            return 1;
        cairo_destroy(m_pContext);
        cairo_surface_flush(m_pSurface);
        cairo_surface_destroy(m_pSurface);
        m_pContext = nullptr;
        m_pSurface = nullptr;
        return m_lead.ReleaseDC();
    }

private:
    CLead& m_lead;
    cairo_surface_t* m_pSurface = nullptr;
    cairo_t* m_pContext = nullptr;
};

// A colourful test picture: a smooth gradient, so lossy formats stay close.
inline void FillGradient(CLead& lead, int w, int h) {
    lead.CreateBlank(w, h, 0);
    CCairoCanvas canvas(lead);
    cairo_t* cr = canvas.Context();
    cairo_pattern_t* pat = cairo_pattern_create_linear(0, 0, w, h);
    cairo_pattern_add_color_stop_rgb(pat, 0, 1, 0, 0);
    cairo_pattern_add_color_stop_rgb(pat, 0.5, 0, 1, 0);
    cairo_pattern_add_color_stop_rgb(pat, 1, 0, 0, 1);
    cairo_set_source(cr, pat);
    cairo_paint(cr);
    cairo_pattern_destroy(pat);
    canvas.Release();
}
