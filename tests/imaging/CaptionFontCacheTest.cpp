// SPDX-License-Identifier: GPL-3.0-or-later
// Captions drawn through the font match cache are the pictures the whole
// font configuration draws, and the cache holds only while the files it
// rests on are unchanged.
#include "CaptionFontCache.h"
#include "Caption.h"
#include "CaptionFonts.h"
#include "ImageWindow.h"
#include "ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace {

// Draws a set of captions into small images and compares the pixels got through the font cache
// with those from the whole font configuration. One test fills the cache in a child process, then
// draws from it here before anything loads the whole configuration. The other works on the cache
// file directly, with a dummy font file, and checks that a changed font, a damaged cache or an
// environment override makes loading fail.
struct SCaptionCase {
    const char* what;
    std::string font;
    int nSize;
    int nOrientation;
    int bBackground;
    std::string text;
};

// Both the child process and the later comparison draw this same list, so every font request made
// from the cache was learned before. The missing face is included because its substitute has to be
// cached as well.
const std::vector<SCaptionCase>& Cases() {
    static const std::vector<SCaptionCase> cases{
        {"default caption", "Arial", 10, 1, 1, "Pictova 03.01.2027 07:45:00 #12"},
        {"small, turned upward", "Arial", 7, 2, 0, "Pictova 03.01.2027"},
        {"large, turned downward", "Arial", 28, 0, 1, "Gate camera #3"},
        {"Latin accents", "Arial", 14, 3, 0, "Caf\xc3\xa9 d\xc3\xa9j\xc3\xa0 vu \xc3\x9f"},
        {"another family", "DejaVu Sans Mono", 12, 1, 0, "00:00:00 -- []"},
        {"missing face", "No Such Face 12345", 10, 1, 1, "Pictova"},
    };
    return cases;
}

// Everything but the caption case is constant, so two pictures can differ only through the fonts
// object. The device context is released before the pixels are copied.
std::vector<uint8_t> Draw(CCaptionFonts& fonts, const SCaptionCase& c) {
    CImageWindow window;
    window.Lead().CreateBlank(320, 240, 0x808080);
    SCaptionStyle style;
    style.strFontName = c.font;
    style.nFontSize = c.nSize;
    style.nOrientation = c.nOrientation;
    style.bDrawBackground = c.bBackground;
    style.crBackgroundColor = 0x202020;
    style.crFontColor = 0x00FFFF;
    DrawCaptionText(fonts, window.Lead().GetDC(), style, c.text);
    window.Lead().ReleaseDC();
    return SPixelsCopy(window.Lead()).rgb;
}

} // namespace

// The cache made by an earlier process, then the run it is for: the first
// font map of the process is a cached one, as in a one-shot capture.
TEST(CaptionFontCache, CachedFontsDrawTheSamePixelsAsTheWholeConfiguration) {
    TempDir dir;
    const std::string strCache = dir.Path("caption-fonts");
    // std::exit doesn't destroy the local learner, so the cache file can't depend on its
    // destructor. Exit code 3 means the captions were drawn without the whole configuration, so
    // nothing was learned from it.
    EXPECT_EXIT(
        {
            CCaptionFonts learner;
            learner.UseCache(strCache);
            for (const SCaptionCase& c : Cases())
                Draw(learner, c);
            std::exit(learner.HasWholeConfiguration() ? 0 : 3);
        },
        testing::ExitedWithCode(0), "");
    ASSERT_TRUE(dir.Exists("caption-fonts"));

    // These pictures have to be drawn before the object below loads the whole configuration in
    // this process.
    CCaptionFonts cached;
    cached.UseCache(strCache);
    std::vector<std::vector<uint8_t>> pictures;
    for (const SCaptionCase& c : Cases())
        pictures.push_back(Draw(cached, c));
    EXPECT_FALSE(cached.HasWholeConfiguration()) << "every font came from the cache";

    CCaptionFonts whole;
    for (size_t i = 0; i < Cases().size(); ++i)
        EXPECT_TRUE(Draw(whole, Cases()[i]) == pictures[i]) << Cases()[i].what;

    // A text of another script asks the whole configuration, and looks as it does there.
    const SCaptionCase greek{"Greek", "Arial", 10, 1, 1, "\xce\xb1\xce\xb2\xce\xb3 12"};
    // Greek isn't among the learned captions, so this request misses the cache. The object then
    // switches to the whole configuration, which the next check confirms.
    EXPECT_TRUE(Draw(cached, greek) == Draw(whole, greek));
    EXPECT_TRUE(cached.HasWholeConfiguration());
}

TEST(CaptionFontCache, HoldsOnlyWhileItsFilesAreUnchanged) {
    TempDir dir;
    dir.Write("face.ttf", "not really a font");
    const std::string strCache = dir.Path("caption-fonts");
    // The file only has to exist, not to be a usable font: this test never draws with it.
    const SCaptionFontMatch match{"Arial,Sans|13|en:", dir.Path("face.ttf"), 0,
                                  ":antialias=True:hintstyle=1"};
    const auto saved = [&] {
        CCaptionFontCache cache(strCache);
        cache.Put(match);
        std::string strError;
        EXPECT_TRUE(cache.Save(strError)) << strError;
    };
    // A new object each time, so the answer comes from the file and not from memory. Load() and
    // Find() must agree: after a failed load no match may be found.
    const auto loads = [&] {
        CCaptionFontCache cache(strCache);
        const bool bLoaded = cache.Load();
        EXPECT_EQ(bLoaded, cache.Find(match.strRequest) != nullptr);
        return bLoaded;
    };

    saved();
    // Shows that an untouched cache does load; without this the failures expected below would
    // prove nothing.
    ASSERT_TRUE(loads());
    {
        CCaptionFontCache cache(strCache);
        ASSERT_TRUE(cache.Load());
        const SCaptionFontMatch* found = cache.Find(match.strRequest);
        ASSERT_NE(found, nullptr);
        EXPECT_EQ(found->strFile, match.strFile);
        EXPECT_EQ(found->strRender, match.strRender);
        // A request is found only by its exact text, so size 14 doesn't get the match stored for
        // 13.
        EXPECT_EQ(cache.Find("Arial,Sans|14|en:"), nullptr);
    }

    const struct {
        const char* what;
        // The rewritten font is 20 bytes instead of 17, so it differs in size even if both writes
        // fall within the same clock tick.
        std::function<void()> change;
    } cases[] = {
        {"font file rewritten", [&] { dir.Write("face.ttf", "another font, longer"); }},
        {"font file removed", [&] { std::filesystem::remove(dir.Path("face.ttf")); }},
        {"foreign header", [&] { dir.Write("caption-fonts", "fonts 9\n"); }},
        {"cut short",
         [&] {
             const std::string text = dir.Read("caption-fonts");
             dir.Write("caption-fonts", text.substr(0, text.size() - 9));
         }},
        {"environment chooses the configuration",
         [] { ::setenv("FONTCONFIG_FILE", "/etc/fonts/fonts.conf", 1); }},
    };
    for (const auto& c : cases) {
        // Undoes the previous case. The font file comes first because the cache saved next rests
        // on its current state. The environment variable is cleared at the end of each round so
        // that it can't spoil the next one.
        dir.Write("face.ttf", "not really a font");
        saved();
        c.change();
        EXPECT_FALSE(loads()) << c.what;
        ::unsetenv("FONTCONFIG_FILE");
    }
}
