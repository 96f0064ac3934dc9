// SPDX-License-Identifier: GPL-3.0-or-later
#include "CaptionFonts.h"

#include "Caption.h"
#include "CaptionFontCache.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>
#include <pango/pangoft2.h>

namespace {

// Pango loads fontconfig's whole configuration in the background at its
// first font map unless a configuration is current already. A cached font's
// configuration is made the current one when it comes first, until the whole
// configuration is needed after all.
bool g_bFontMapMade = false;
// Set while a cached font's small configuration is the current one; FullMap reads it to know that
// it must load the whole configuration itself, and clears it.
bool g_bCurrentReplaced = false;

// Both kinds of map are made here, so that g_bFontMapMade is set whichever comes first. A null
// config leaves the map on fontconfig's current configuration.
PangoFontMap* NewFontMap(FcConfig* config) {
    g_bFontMapMade = true;
    PangoFontMap* map = pango_ft2_font_map_new();
    if (config)
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    pango_ft2_font_map_set_resolution(PANGO_FT2_FONT_MAP(map), kCaptionDpi, kCaptionDpi);
    return map;
}

// The options of a font pattern that decide how its glyphs are drawn, which
// a configuration's rules set: what a cached match carries.
constexpr const char* kRenderObjects[] = {FC_ANTIALIAS,       FC_HINTING,       FC_HINT_STYLE,
                                          FC_AUTOHINT,        FC_EMBOLDEN,      FC_RGBA,
                                          FC_LCD_FILTER,      FC_MATRIX,        FC_EMBEDDED_BITMAP,
                                          FC_VERTICAL_LAYOUT, FC_FONT_FEATURES, FC_FONT_VARIATIONS};

// Deleting first makes an option that is absent in the source absent in the target too. The inner
// loop takes every value of an option, since one such as the font features may hold several, and
// appends them in order.
void CopyRenderObjects(const FcPattern* from, FcPattern* to) {
    for (const char* pszObject : kRenderObjects) {
        FcPatternDel(to, pszObject);
        FcValue value;
        for (int n = 0; FcPatternGet(from, pszObject, n, &value) == FcResultMatch; ++n)
            FcPatternAdd(to, pszObject, value, FcTrue);
    }
}

// The map of a cached font calls this on its patterns; data is the parsed options pattern, which
// that map owns and frees through DestroyPattern.
void ApplyRenderObjects(FcPattern* pattern, gpointer data) {
    CopyRenderObjects(static_cast<const FcPattern*>(data), pattern);
}

void DestroyPattern(gpointer data) {
    FcPatternDestroy(static_cast<FcPattern*>(data));
}

// Scripts whose text Pango lays out in the caption's own language, so that
// the font matched for one such text is the one for every other that the
// font covers. Other scripts may bring other fonts and always ask
// fontconfig.
bool IsPlainScript(const std::string& strUtf8) {
    // The walk needs valid UTF-8 ending in a zero byte. "Café 12" passes, as digits and spaces are
    // COMMON and combining marks INHERITED; one Greek letter makes the whole text fail.
    for (const char* p = strUtf8.c_str(); *p; p = g_utf8_next_char(p)) {
        const GUnicodeScript script = g_unichar_get_script(g_utf8_get_char(p));
        if (script != G_UNICODE_SCRIPT_LATIN && script != G_UNICODE_SCRIPT_COMMON &&
            script != G_UNICODE_SCRIPT_INHERITED)
            return false;
    }
    return true;
}

// A cached font's map holds a single face and has no other to fall back on, so one character it
// lacks sends the whole text to the full map.
bool Covers(const FcCharSet* charset, const std::string& strUtf8) {
    for (const char* p = strUtf8.c_str(); *p; p = g_utf8_next_char(p))
        if (!FcCharSetHasChar(charset, g_utf8_get_char(p)))
            return false;
    return true;
}

} // namespace

CCaptionFonts::CCaptionFonts() = default;

CCaptionFonts::~CCaptionFonts() {
    // A request that could not be served keeps an entry with null members, hence the tests. The
    // charset needs no release: it belongs to a pattern inside the configuration.
    for (auto& [strRequest, font] : m_quick) {
        if (font.map)
            g_object_unref(font.map);
        if (font.config)
            FcConfigDestroy(font.config);
    }
    if (m_fullMap)
        g_object_unref(m_fullMap);
}

void CCaptionFonts::UseCache(const std::string& strPath) {
    // Once a map exists the call does nothing. A failed Load is no obstacle: the cache then starts
    // empty and Learn fills it.
    if (!m_fullMap && m_quick.empty() && CCaptionFontCache::IsUsable()) {
        m_pCache = std::make_unique<CCaptionFontCache>(strPath);
        m_pCache->Load();
    }
}

// Family "Arial,Sans" at 13 pixels with the one default language en gives "Arial,Sans|13|en:". The
// languages belong to the key because fontconfig weighs them when it chooses a font.
std::string CCaptionFonts::Request(const std::string& strFamily, int nPixels) {
    std::string strRequest = strFamily + "|" + std::to_string(nPixels) + "|";
    if (FcStrSet* langs = FcGetDefaultLangs()) {
        FcStrList* list = FcStrListCreate(langs);
        while (FcChar8* lang = list ? FcStrListNext(list) : nullptr)
            strRequest += std::string(reinterpret_cast<const char*>(lang)) + ":";
        if (list)
            FcStrListDone(list);
        FcStrSetDestroy(langs);
    }
    return strRequest;
}

// The map stays owned by this object; the caller must not release it.
PangoFontMap* CCaptionFonts::MapFor(const std::string& strRequest, const std::string& strUtf8) {
    if (m_pCache && IsPlainScript(strUtf8))
        if (const SQuickFont* font = QuickFont(strRequest); font && Covers(font->charset, strUtf8))
            return font->map;
    return FullMap();
}

// Must run after the layout has its font and text, since the fonts are read from its finished
// runs. Layouts from a cached font's map are passed over: they could teach nothing new.
void CCaptionFonts::Learn(PangoFontMap* map, const std::string& strRequest,
                          const std::string& strUtf8, PangoLayout* layout) {
    if (!m_pCache || map != m_fullMap || !IsPlainScript(strUtf8))
        return;
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, 0);
    PangoFont* font = nullptr;
    for (GSList* p = line ? line->runs : nullptr; p; p = p->next) {
        PangoFont* runFont = static_cast<PangoGlyphItem*>(p->data)->item->analysis.font;
        // Runs in two different fonts teach nothing, because a cached match names one face only.
        if (!runFont || !PANGO_IS_FC_FONT(runFont) || (font && runFont != font))
            return;
        font = runFont;
    }
    if (!font)
        return;
    const FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
    FcChar8* pszFile = nullptr;
    int nIndex = 0;
    if (FcPatternGetString(pattern, FC_FILE, 0, &pszFile) != FcResultMatch ||
        FcPatternGetInteger(pattern, FC_INDEX, 0, &nIndex) != FcResultMatch)
        return;
    FcPattern* render = FcPatternCreate();
    CopyRenderObjects(pattern, render);
    // The options are stored as text, which QuickFont turns back into a pattern with FcNameParse.
    FcChar8* pszRender = FcNameUnparse(render);
    FcPatternDestroy(render);
    if (!pszRender)
        return;
    SCaptionFontMatch match{strRequest, reinterpret_cast<const char*>(pszFile), nIndex,
                            reinterpret_cast<const char*>(pszRender)};
    FcStrFree(pszRender);
    // A request that QuickFont failed on goes through the full map for every later caption and
    // arrives here each time; this comparison spares writing the same file again.
    if (const SCaptionFontMatch* known = m_pCache->Find(strRequest);
        known && known->strFile == match.strFile && known->nIndex == match.nIndex &&
        known->strRender == match.strRender)
        return;
    m_pCache->Put(std::move(match));
    std::string strError;
    m_pCache->Save(strError); // a run without the cache is only slower
}

PangoFontMap* CCaptionFonts::FullMap() {
    if (!m_fullMap) {
        // Pango substitutes patterns through the current configuration.
        FcConfig* config = nullptr;
        // With a small configuration current, Pango would see that one font alone, so the whole
        // configuration is loaded and made current before the map is created. Otherwise config
        // stays null.
        if (g_bCurrentReplaced) {
            config = FcInitLoadConfigAndFonts();
            FcConfigSetCurrent(config);
            g_bCurrentReplaced = false;
        }
        m_fullMap = NewFontMap(config);
    }
    return m_fullMap;
}

const CCaptionFonts::SQuickFont* CCaptionFonts::QuickFont(const std::string& strRequest) {
    if (const auto it = m_quick.find(strRequest); it != m_quick.end())
        return it->second.map ? &it->second : nullptr;
    // The entry is made before anything can fail, so a failed request is remembered with a null
    // map and not tried again.
    SQuickFont& font = m_quick[strRequest];
    const SCaptionFontMatch* match = m_pCache->Find(strRequest);
    if (!match)
        return nullptr;
    // A configuration made this way starts without rules or fonts; the cached file is the only
    // font added, which is what saves the loading time.
    FcConfig* config = FcConfigCreate();
    FcFontSet* fonts = nullptr;
    if (!config ||
        !FcConfigAppFontAddFile(config, reinterpret_cast<const FcChar8*>(match->strFile.c_str())) ||
        !(fonts = FcConfigGetFonts(config, FcSetApplication))) {
        if (config)
            FcConfigDestroy(config);
        return nullptr;
    }
    // The map must know this one face alone: a collection of several is
    // left to the whole configuration.
    FcPattern* face = nullptr;
    for (int i = 0; i < fonts->nfont; ++i) {
        int nIndex = -1;
        if (FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &nIndex) == FcResultMatch &&
            nIndex == match->nIndex)
            face = fonts->fonts[i];
    }
    FcPattern* render = FcNameParse(reinterpret_cast<const FcChar8*>(match->strRender.c_str()));
    // A collection file with four faces yields nfont 4 and is turned down even though the wanted
    // index was found.
    if (!face || fonts->nfont != 1 || !render ||
        FcPatternGetCharSet(face, FC_CHARSET, 0, &font.charset) != FcResultMatch) {
        if (render)
            FcPatternDestroy(render);
        FcConfigDestroy(config);
        // The charset may already point into the configuration just destroyed.
        font.charset = nullptr;
        return nullptr;
    }
    // Only the first map of the process may change the current configuration; a second cached
    // font, say at another size, leaves it as it is.
    if (!g_bFontMapMade) {
        FcConfigSetCurrent(config);
        g_bCurrentReplaced = true;
    }
    font.config = config;
    font.map = NewFontMap(config);
    // From here the map owns render and destroys it; config is released by the destructor.
    pango_fc_font_map_set_default_substitute(PANGO_FC_FONT_MAP(font.map), ApplyRenderObjects,
                                             render, DestroyPattern);
    return &font;
}
