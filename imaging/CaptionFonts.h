// SPDX-License-Identifier: GPL-3.0-or-later
// The font maps captions are laid out with. Without a cache, one map on
// fontconfig's whole configuration. With one, a caption whose font request
// the cache knows, in a text that font covers, is drawn through a map that
// knows only that font, under the rendering options the whole configuration
// gave it: the same pixels, without loading that configuration. Any other
// caption asks the whole configuration, and its font enters the cache.
// Not thread-safe: captions are laid out under one lock.
#pragma once

#include <map>
#include <memory>
#include <string>

typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoLayout PangoLayout;
typedef struct _FcConfig FcConfig;
typedef struct _FcCharSet FcCharSet;
typedef struct _FcPattern FcPattern;

class CCaptionFontCache;

class CCaptionFonts {
public:
    CCaptionFonts();
    ~CCaptionFonts();
    CCaptionFonts(const CCaptionFonts&) = delete;
    CCaptionFonts& operator=(const CCaptionFonts&) = delete;

    // Takes the cache file into use; nothing once a caption was drawn.
    void UseCache(const std::string& strPath);

    // What fontconfig matches a caption's font on: the family list, the
    // size in pixels and the languages of the environment.
    static std::string Request(const std::string& strFamily, int nPixels);

    // The map to lay out strUtf8 with.
    PangoFontMap* MapFor(const std::string& strRequest, const std::string& strUtf8);
    // After a layout through the whole configuration: enters its font in
    // the cache when one font drew the whole text.
    void Learn(PangoFontMap* map, const std::string& strRequest, const std::string& strUtf8,
               PangoLayout* layout);

    // Whether fontconfig's whole configuration was needed.
    bool HasWholeConfiguration() const { return m_fullMap != nullptr; }

private:
    struct SQuickFont {
        FcConfig* config = nullptr;
        FcCharSet* charset = nullptr; // the font's, owned by config
        PangoFontMap* map = nullptr;  // owns the rendering options it applies
    };

    PangoFontMap* FullMap();
    const SQuickFont* QuickFont(const std::string& strRequest);

    std::unique_ptr<CCaptionFontCache> m_pCache;
    PangoFontMap* m_fullMap = nullptr;
    std::map<std::string, SQuickFont> m_quick;
};
