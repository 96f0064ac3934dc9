// SPDX-License-Identifier: GPL-3.0-or-later
// The picture component: formats written and read back, grey, resize, the
// drawing context, and the files it must refuse without harm.
#include "ImageFormat.h"
#include "ImagingTestSupport.h"
#include "Lead.h"
#include "TestCardSource.h"

#include <avif/avif.h>
#include <webp/decode.h>

#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <set>
#include <sys/stat.h>

namespace {

TEST(QualityFactor, MapsImageQualityOntoTheFactorRange) {
    // The factor runs against the quality: 255 is the worst picture and 2 the best. Qualities 99
    // and 100 both give 2, so the range ends there and never reaches 0 or 1.
    const struct {
        int nQuality;
        int nFactor;
    } cases[] = {{0, 255}, {25, 192}, {50, 127}, {75, 62}, {90, 23}, {99, 2}, {100, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(GetQualityFactor(c.nQuality), c.nFactor) << "quality " << c.nQuality;
}

TEST(SaveFormat, EachOutputFormatHasItsScratchFileCodeBitsAndQuality) {
    const struct {
        int nOutput;
        const char* scratch;
        short nFormat, nBits, nQuality;
    } cases[] = {
        {kOutputGif, "Pictova.GIF", CLead::kFormatGif, 8, -1},
        {kOutputJpeg, "Pictova.JPG", CLead::kFormatJpeg, 24, 62},
        {kOutputPng, "Pictova.PNG", CLead::kFormatPng, 24, 62},
        {kOutputWebp, "Pictova.WEBP", CLead::kFormatWebp, 24, 62},
        {kOutputAvif, "Pictova.AVIF", CLead::kFormatAvif, 24, 62},
    };
    // Quality 75 becomes factor 62 for the formats that have a quality. GIF gets -1 instead, and
    // the last check repeats that with quality 100, which would otherwise have given 2.
    for (const auto& c : cases) {
        SSaveFormat f;
        ASSERT_TRUE(GetSaveFormat(c.nOutput, 75, f)) << c.scratch;
        EXPECT_EQ(f.strScratchFile, c.scratch);
        EXPECT_EQ(f.nFormat, c.nFormat);
        EXPECT_EQ(f.nBits, c.nBits);
        EXPECT_EQ(f.nQuality, c.nQuality);
    }
    SSaveFormat f;
    EXPECT_FALSE(GetSaveFormat(kOutputBmp, 75, f)) << "BMP is published as grabbed";
    EXPECT_FALSE(GetSaveFormat(6, 75, f)) << "no format beyond AVIF";
    ASSERT_TRUE(GetSaveFormat(kOutputGif, 100, f));
    EXPECT_EQ(f.nQuality, -1) << "GIF ignores the quality";
}

// One row of the table that the format tests loop over. The magic bytes are looked for at
// nMagicAt, and bLossy decides whether the pixels may differ after a round trip. Rows that leave
// out bGreyForm get true.
struct SFormatCase {
    const char* name;
    short nFormat;
    const char* magic;
    size_t nMagicAt;
    bool bLossy;
    bool bGreyForm = true; // has a grey-only form that reads back grey
};

const SFormatCase kFormats[] = {
    {"bmp", CLead::kFormatBmp, "BM", 0, false},
    {"gif", CLead::kFormatGif, "GIF8", 0, true}, // 256 colours from a gradient
    {"jpg", CLead::kFormatJpeg, "\xFF\xD8\xFF", 0, true},
    {"png", CLead::kFormatPng, "\x89PNG", 0, false},
    {"webp", CLead::kFormatWebp, "WEBP", 8, true, false}, // always 4:2:0 colour
    {"avif", CLead::kFormatAvif, "ftypavif", 4, true},
};

// Gives the largest difference found in a single channel, not a sum or a mean. It stops at the end
// of the shorter picture, so pictures of different size could still compare as equal; the caller
// checks width and height as well.
int MaxDifference(const SPixelsCopy& a, const SPixelsCopy& b) {
    int d = 0;
    for (size_t i = 0; i < a.rgb.size() && i < b.rgb.size(); ++i)
        d = std::max(d, std::abs(int(a.rgb[i]) - int(b.rgb[i])));
    return d;
}

TEST(PictureFormats, EachFormatSavesAndReadsBackInColourAndGrey) {
    TempDir dir;
    for (const bool bGrey : {false, true}) {
        for (const auto& f : kFormats) {
            SCOPED_TRACE(std::string(f.name) + (bGrey ? " grey" : " colour"));
            CLead original;
            // A row of 97 pixels has 291 bytes, which BMP pads to 292, so a reader that forgets
            // the padding would shift the rows.
            FillGradient(original, 97, 61); // odd sizes catch row padding faults
            if (bGrey)
                original.ConvertToGrayscale(8);
            const std::string path = dir.Path(std::string("out.") + f.name);
            // Grey pictures are also saved with 24 bits here, GIF aside. The 8 bits expected on
            // reading back must come from the picture having been turned grey.
            ASSERT_EQ(original.Save(path, f.nFormat, f.nFormat == CLead::kFormatGif ? 8 : 24,
                                    GetQualityFactor(90)),
                      0)
                << original.GetLastError();
            // The search starts at the expected offset, so it returns that offset just when the
            // magic bytes stand exactly there. A later match gives a larger number, and none gives
            // npos.
            EXPECT_EQ(TempDir::ReadFile(path).find(f.magic, f.nMagicAt), f.nMagicAt)
                << "written as " << f.name;

            CLead back;
            ASSERT_EQ(back.Load(path), 0) << back.GetLastError();
            EXPECT_EQ(back.GetWidth(), 97);
            EXPECT_EQ(back.GetHeight(), 61);
            const SPixelsCopy a(original), b(back);
            EXPECT_LE(MaxDifference(a, b), f.bLossy ? 48 : 0);
            // WebP stores grey as colour, so the channels may drift apart by rounding. The test
            // then asks for a difference of at most 4 and leaves out the exact grey and 8-bit
            // checks, which the other formats must pass.
            if (bGrey && !f.bGreyForm) {
                EXPECT_LE(MaxDifference(a, b), 4) << "grey within rounding";
            } else if (bGrey) {
                EXPECT_TRUE(b.AllGrey());
                EXPECT_EQ(back.GetBitsPerPixel(), 8);
            } else {
                EXPECT_FALSE(b.AllGrey());
                EXPECT_EQ(back.GetBitsPerPixel(), 24);
            }
        }
    }
}

TEST(PictureFormats, GifHasAtMost256Colours) {
    TempDir dir;
    CLead lead;
    lead.CreateBlank(256, 256, 0);
    {
        // Every pixel a different colour: the palette must be reduced.
        CCairoCanvas canvas(lead);
        cairo_t* cr = canvas.Context();
        // The steps of 4 make 64 x 64 squares, each in one colour of its own. That is 4096 colours
        // for a palette that holds 256.
        for (int y = 0; y < 256; y += 4)
            for (int x = 0; x < 256; x += 4) {
                cairo_set_source_rgb(cr, x / 255.0, y / 255.0, ((x + y) % 256) / 255.0);
                cairo_rectangle(cr, x, y, 4, 4);
                cairo_fill(cr);
            }
        canvas.Release();
    }
    ASSERT_EQ(lead.Save(dir.Path("many.gif"), CLead::kFormatGif, 8, -1), 0);
    CLead back;
    ASSERT_EQ(back.Load(dir.Path("many.gif")), 0);
    const SPixelsCopy p(back);
    // The three channels are packed into one number so that the set counts distinct colours. The
    // upper limit is the palette's size, and the lower one catches a reduction that throws away
    // far too much.
    std::set<uint32_t> colours;
    for (size_t i = 0; i < p.rgb.size(); i += 3)
        colours.insert(p.rgb[i] << 16 | p.rgb[i + 1] << 8 | p.rgb[i + 2]);
    EXPECT_LE(colours.size(), 256u);
    EXPECT_GT(colours.size(), 64u) << "the palette should still be rich";
}

TEST(PictureFormats, JpegQualityFollowsTheFactor) {
    TempDir dir;
    CLead lead;
    FillGradient(lead, 320, 240);
    CCairoCanvas canvas(lead);
    cairo_t* cr = canvas.Context();
    // The marks are 8 pixels apart across the full width of 320, and the multiplication by 37
    // scatters them in height. Their hard edges in changing colours are costly to keep, whereas
    // the smooth gradient alone would compress well at either factor.
    for (int i = 0; i < 40; ++i) { // detail that costs bytes at high quality
        cairo_set_source_rgb(cr, (i % 3) / 2.0, (i % 5) / 4.0, (i % 7) / 6.0);
        cairo_rectangle(cr, i * 8, (i * 37) % 240, 5, 9);
        cairo_fill(cr);
    }
    canvas.Release();
    // Factor 2 is the best quality and 255 the worst. Passing them the wrong way round, or
    // ignoring the factor, would fail the size comparison below.
    ASSERT_EQ(lead.Save(dir.Path("best.jpg"), CLead::kFormatJpeg, 24, 2), 0);
    ASSERT_EQ(lead.Save(dir.Path("worst.jpg"), CLead::kFormatJpeg, 24, 255), 0);
    EXPECT_GT(dir.Read("best.jpg").size(), 3 * dir.Read("worst.jpg").size());
}

TEST(PictureResize, StretchesToExactlyTheSizeAsked) {
    // The cases cover shrinking, growing from a single pixel, shrinking one side while growing the
    // other, and keeping the size. In the third, 100 x 10 becomes 7 x 300, so the proportions are
    // not kept.
    const struct {
        int w, h, tw, th;
    } cases[] = {{640, 480, 80, 60}, {1, 1, 80, 60}, {100, 10, 7, 300}, {320, 240, 320, 240}};
    for (const auto& c : cases) {
        CLead lead;
        FillGradient(lead, c.w, c.h);
        ASSERT_EQ(lead.Resize(float(c.tw), float(c.th)), 0);
        EXPECT_EQ(lead.GetWidth(), c.tw);
        EXPECT_EQ(lead.GetHeight(), c.th);
    }
}

TEST(PictureResize, DownscaleAveragesInsteadOfPickingPixels) {
    // One-pixel black and white stripes: a filtered reduction is mid grey
    // everywhere; picking pixels would give black or white.
    CLead lead;
    lead.CreateBlank(640, 480, 0xFFFFFF);
    CCairoCanvas canvas(lead);
    cairo_t* cr = canvas.Context();
    cairo_set_source_rgb(cr, 0, 0, 0);
    // The loop gathers 320 rectangles into one path, which the single fill below paints black:
    // even columns end up black and odd ones stay white.
    for (int x = 0; x < 640; x += 2)
        cairo_rectangle(cr, x, 0, 1, 480);
    cairo_fill(cr);
    canvas.Release();
    // The filter has to be chosen before Resize, which uses it. At 8 to 1, a target pixel covers
    // four black and four white columns, so the mean is 127.5 and 128 is expected within 16.
    lead.SetResizeFilter(CLead::kResizeResample);
    ASSERT_EQ(lead.Resize(80, 60), 0);
    const SPixelsCopy p(lead);
    for (int y = 0; y < 60; y += 7)
        for (int x = 0; x < 80; x += 7)
            EXPECT_NEAR(p.At(x, y).g, 128, 16) << x << "," << y;
}

TEST(PictureResize, RefusesSizesWithoutPixels) {
    CLead lead;
    lead.CreateBlank(32, 32, 0);
    // A size of zero or below is refused with a non-zero answer before the picture is changed,
    // which is why the width is read again afterwards.
    EXPECT_NE(lead.Resize(0, 60), 0);
    EXPECT_NE(lead.Resize(80, -1), 0);
    EXPECT_EQ(lead.GetWidth(), 32) << "the picture stays as it was";
}

TEST(PictureDrawing, WhatIsDrawnIsInTheSavedPicture) {
    TempDir dir;
    CLead lead;
    lead.CreateBlank(40, 30, 0xFFFFFF);
    CCairoCanvas canvas(lead);
    cairo_t* cr = canvas.Context();
    ASSERT_NE(cr, nullptr);
    // While one canvas holds the pixels, a second request gets a null pointer instead of a shared
    // one.
    EXPECT_EQ(lead.GetDC(), nullptr) << "one canvas at a time";
    cairo_set_source_rgb(cr, 1, 0, 0);
    cairo_rectangle(cr, 10, 5, 20, 10);
    cairo_fill(cr);
    // Release() passes on the answer of ReleaseDC, where 0 means the pixels were taken back. The
    // save below comes after it, so what was drawn belongs to the picture again.
    EXPECT_EQ(canvas.Release(), 0);
    ASSERT_EQ(lead.Save(dir.Path("drawn.png"), CLead::kFormatPng, 24, 62), 0);
    CLead back;
    ASSERT_EQ(back.Load(dir.Path("drawn.png")), 0);
    const SPixelsCopy p(back);
    // The box includes its last row and column: x runs from 10 to 29, which gives a width of 20.
    // PNG is lossless and the rectangle lies on whole pixels, so the edges can be compared
    // exactly.
    const SBox red = p.BoxOf([](SRgb c) { return c.r > 200 && c.g < 50; });
    EXPECT_EQ(red.x0, 10);
    EXPECT_EQ(red.y0, 5);
    EXPECT_EQ(red.Width(), 20);
    EXPECT_EQ(red.Height(), 10);
}

TEST(PictureDrawing, UnloadKeepsThePixelsACanvasDrawsOn) {
    CLead lead;
    lead.CreateBlank(40, 30, 0xFFFFFF);
    ASSERT_NE(lead.GetDC(), nullptr);
    // The canvas points straight at the picture's pixels, so freeing them now would leave it
    // drawing into released memory. Unload therefore has no effect until ReleaseDC has been
    // called.
    lead.Unload();
    EXPECT_TRUE(lead.IsLoaded()) << "the canvas still draws on them";
    EXPECT_EQ(lead.ReleaseDC(), 0);
    lead.Unload();
    EXPECT_FALSE(lead.IsLoaded());
    int w = 0, h = 0;
    std::vector<uint8_t> rgb;
    // With no picture loaded, CopyPixels answers false. The object is still usable: a new blank
    // picture of 8 x 6 gives 48 pixels again.
    EXPECT_FALSE(lead.CopyPixels(w, h, rgb));
    ASSERT_EQ(lead.CreateBlank(8, 6, 0), 0);
    EXPECT_TRUE(lead.CopyPixels(w, h, rgb));
    EXPECT_EQ(w * h, 48);
}

// Files a camera, a disk or a user can hand the loader; none may crash it,
// each must fail and leave the previous picture in place.
TEST(PictureLoad, RefusesWhatIsNotAWholePicture) {
    TempDir dir;
    CLead good;
    FillGradient(good, 64, 48);
    ASSERT_EQ(good.Save(dir.Path("good.jpg"), CLead::kFormatJpeg, 24, 62), 0);
    const std::string jpeg = dir.Read("good.jpg");
    ASSERT_EQ(good.Save(dir.Path("good.bmp"), CLead::kFormatBmp, 24, 0), 0);
    const std::string bmp = dir.Read("good.bmp");

    // A BMP header that claims 10000 x 10000 pixels and brings none.
    std::string huge("BM", 2);
    // BMP stores its numbers with the lowest byte first, so 54 is written as 36 00 00 00 in hex.
    auto put32 = [](std::string& s, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            s += char(v >> (8 * i));
    };
    // The header is complete at 14 + 40 = 54 bytes and consistent in itself: it announces
    // 300,000,054 bytes, with 24-bit pixels starting at offset 54. The loader has to compare that
    // claim with the real length of the file.
    put32(huge, 54 + 10000u * 10000u * 3);
    put32(huge, 0);
    put32(huge, 54);
    put32(huge, 40);
    put32(huge, 10000);
    put32(huge, 10000);
    huge += std::string("\x01\x00\x18\x00", 4);
    huge += std::string(24, '\0');

    std::string bogusBmp = "BM" + std::string(52, '\xFF');
    // The cases fail at different depths: no known signature, no bytes at all, a good start with
    // the rest cut off, and headers with impossible or unmet claims. Cutting 10 bytes from the BMP
    // leaves just its last row incomplete.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"text.jpg", "this is a grab file that is not a picture\n"},
        {"empty.bmp", ""},
        {"truncated.jpg", jpeg.substr(0, jpeg.size() / 2)},
        {"truncated.bmp", bmp.substr(0, bmp.size() - 10)},
        {"header-only.jpg", jpeg.substr(0, 200)},
        {"bogus.bmp", bogusBmp},
        {"huge.bmp", huge},
        {"png-signature-only.png", "\x89PNG\r\n\x1a\n"},
    };
    CLead lead;
    // None of the files claims a size of 5 x 7, so finding it again after a failed load shows that
    // the earlier picture was not replaced or half overwritten.
    lead.CreateBlank(5, 7, 0x123456);
    for (const auto& c : cases) {
        dir.Write(c.name, c.bytes);
        EXPECT_NE(lead.Load(dir.Path(c.name)), 0) << c.name;
        EXPECT_FALSE(lead.GetLastError().empty()) << c.name;
        EXPECT_EQ(lead.GetWidth(), 5) << c.name;
        EXPECT_EQ(lead.GetHeight(), 7) << c.name;
    }
    EXPECT_NE(lead.Load(dir.Path("missing.jpg")), 0);
    EXPECT_NE(lead.Load(dir.Dir()), 0) << "a directory";
}

TEST(PictureLoad, OnePixelPictureGoesThroughEveryFormat) {
    TempDir dir;
    for (const auto& f : kFormats) {
        CLead lead;
        // Red sits in the lowest byte, so 0x0000FF is pure red and the red channel should read
        // back as 255. The allowance of 8 is for the lossy formats.
        lead.CreateBlank(1, 1, 0x0000FF);
        const std::string path = dir.Path(std::string("one.") + f.name);
        // GIF is asked for with 24 bits here, unlike in the other tests, and must still be
        // written.
        ASSERT_EQ(lead.Save(path, f.nFormat, 24, 62), 0) << f.name;
        CLead back;
        ASSERT_EQ(back.Load(path), 0) << f.name << ": " << back.GetLastError();
        EXPECT_EQ(back.GetWidth(), 1);
        EXPECT_NEAR(SPixelsCopy(back).At(0, 0).r, 255, 8) << f.name;
    }
}

TEST(PictureLoad, SizeHintDecodesAJpegSmallerButLargeEnough) {
    TempDir dir;
    CLead lead;
    FillGradient(lead, 640, 480);
    ASSERT_EQ(lead.Save(dir.Path("big.jpg"), CLead::kFormatJpeg, 24, 62), 0);
    CLead small;
    // The hint is a lower limit for the decoded size, not the exact result. The test accepts
    // anything from 80 x 60 up to just below the full width, and the second load, made without a
    // new hint, must give all 640 columns.
    small.SetLoadSizeHint(80, 60);
    ASSERT_EQ(small.Load(dir.Path("big.jpg")), 0);
    EXPECT_GE(small.GetWidth(), 80);
    EXPECT_GE(small.GetHeight(), 60);
    EXPECT_LT(small.GetWidth(), 640);
    ASSERT_EQ(small.Load(dir.Path("big.jpg")), 0) << "the hint lasts one load";
    EXPECT_EQ(small.GetWidth(), 640);
}

// A grabbed frame in memory stands in for its BMP grab file: the same
// pixels, the same grey flag, so the same saved picture.
TEST(PictureLoad, PixelsInMemoryLoadAsTheirBmpFileWould) {
    TempDir dir;
    // Rows of 1, 5 and 333 pixels have 3, 15 and 999 bytes and need padding in a BMP file, while
    // the 64-pixel row has 192 and needs none. The pixels in memory are packed without padding, so
    // both ways must still end in the same picture.
    const struct {
        int w, h;
        bool bGrey;
    } cases[] = {{1, 1, false}, {5, 3, false}, {333, 77, false}, {64, 48, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + (c.bGrey ? " grey" : ""));
        CLead source;
        FillGradient(source, c.w, c.h);
        if (c.bGrey)
            source.ConvertToGrayscale();
        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        ASSERT_TRUE(source.CopyPixels(w, h, rgb));
        ASSERT_EQ(source.Save(dir.Path("grab.bmp"), CLead::kFormatBmp, 24, 0), 0);

        CLead fromFile, fromMemory;
        ASSERT_EQ(fromFile.Load(dir.Path("grab.bmp")), 0);
        ASSERT_EQ(fromMemory.LoadPixels(w, h, rgb.data()), 0);
        EXPECT_EQ(SPixelsCopy(fromMemory).rgb, SPixelsCopy(fromFile).rgb);
        EXPECT_EQ(SPixelsCopy(fromMemory).rgb, rgb);
        EXPECT_EQ(fromMemory.GetBitsPerPixel(), fromFile.GetBitsPerPixel());
        // LoadPixels receives three channels per pixel and no word about grey, so the 8 bits must
        // be found from the pixels themselves.
        EXPECT_EQ(fromMemory.GetBitsPerPixel(), c.bGrey ? 8 : 24);
        ASSERT_EQ(fromFile.Save(dir.Path("a.jpg"), CLead::kFormatJpeg, 24, 62), 0);
        ASSERT_EQ(fromMemory.Save(dir.Path("b.jpg"), CLead::kFormatJpeg, 24, 62), 0);
        // Comparing the JPEG files byte by byte also covers what the pixel checks miss, such as a
        // grey picture saved in colour by one of the two ways.
        EXPECT_EQ(dir.Read("a.jpg"), dir.Read("b.jpg"));
    }

    CLead lead;
    lead.CreateBlank(5, 7, 0x123456);
    const uint8_t one[3] = {1, 2, 3};
    // A width of zero and a null pointer are both refused. The array is valid in the first call,
    // so the size alone must cause the failure.
    EXPECT_NE(lead.LoadPixels(0, 1, one), 0);
    EXPECT_NE(lead.LoadPixels(1, 1, nullptr), 0);
    EXPECT_EQ(lead.GetWidth(), 5) << "the previous picture stays";
}

// A scratch save replaces its file in one step like any save: the new
// picture whole, nothing left beside it, a folder in the way untouched.
TEST(PictureSave, ScratchSavesReplaceTheirFileAndLeaveNothingBehind) {
    TempDir dir;
    CLead lead;
    lead.SetScratchSaves(true);
    // The second round writes over the file of the first with a different width, so an old file
    // left in place would show up as 32 instead of 48.
    for (const int w : {32, 48}) {
        FillGradient(lead, w, 24);
        ASSERT_EQ(lead.Save(dir.Path("Pictova.JPG"), CLead::kFormatJpeg, 24, 62), 0);
        CLead back;
        ASSERT_EQ(back.Load(dir.Path("Pictova.JPG")), 0);
        EXPECT_EQ(back.GetWidth(), w);
        EXPECT_EQ(dir.List(), std::vector<std::string>{"Pictova.JPG"});
    }
    // A folder now has the name of the file to be written. The save must fail without removing it,
    // and the final count of 2 is the JPEG and this folder, with no temporary file beside them.
    std::filesystem::create_directory(dir.Path("Pictova.PNG"));
    EXPECT_NE(lead.Save(dir.Path("Pictova.PNG"), CLead::kFormatPng, 24, 62), 0);
    EXPECT_TRUE(std::filesystem::is_directory(dir.Path("Pictova.PNG")));
    EXPECT_EQ(dir.List().size(), 2u);
}

TEST(PictureSave, FailedSaveLeavesNoFileAndKeepsTheOldOne) {
    TempDir dir;
    CLead lead;
    FillGradient(lead, 32, 24);
    EXPECT_NE(lead.Save(dir.Path("no/such/dir/x.jpg"), CLead::kFormatJpeg, 24, 62), 0);
    // The error text has to name the path, so that the user can see which file could not be
    // written.
    EXPECT_NE(lead.GetLastError().find("no/such/dir/x.jpg"), std::string::npos);
    EXPECT_NE(lead.Save(dir.Path("x.tif"), 99, 24, 62), 0) << "unknown format code";
    EXPECT_FALSE(dir.Exists("x.tif"));

    CLead empty;
    EXPECT_NE(empty.Save(dir.Path("nothing.png"), CLead::kFormatPng, 24, 62), 0);

    if (::geteuid() != 0) { // root writes through permissions
        // The folder loses its write permission, not the file, because putting a new file in place
        // of the old one needs the right to change the folder. The permission is given back before
        // the content is read, which also lets the scratch folder be cleared away.
        std::filesystem::create_directory(dir.Path("ro"));
        dir.Write("ro/old.jpg", "old content");
        ::chmod(dir.Path("ro").c_str(), 0555);
        EXPECT_NE(lead.Save(dir.Path("ro/old.jpg"), CLead::kFormatJpeg, 24, 62), 0);
        ::chmod(dir.Path("ro").c_str(), 0755);
        EXPECT_EQ(dir.Read("ro/old.jpg"), "old content");
    }
    // As root the block above is skipped and the folder must be empty. Otherwise the ro folder is
    // the one entry expected.
    EXPECT_EQ(dir.List().size(), dir.Exists("ro") ? 1u : 0u) << "no temporary file left";
}

// WebP and AVIF files read by the libraries a browser uses, not by our own
// reader: the size is right and the test card's bars keep their colours.
TEST(PictureFormats, WebpAndAvifOfTheTestCardDecodeInTheirOwnLibraries) {
    constexpr int kWidth = 640, kHeight = 480;
    SFrame card;
    // The tick argument and the time are both zero, so the card is drawn the same way in each run
    // and its pixels can serve as the reference for both formats.
    CTestCardSource::Draw(card, kWidth, kHeight, 0, std::tm{});
    CLead lead;
    ASSERT_EQ(lead.LoadPixels(kWidth, kHeight, card.rgb.data()), 0);
    TempDir dir;
    for (const short nFormat : {CLead::kFormatWebp, CLead::kFormatAvif}) {
        const bool bWebp = nFormat == CLead::kFormatWebp;
        SCOPED_TRACE(bWebp ? "webp" : "avif");
        const std::string path = dir.Path(bWebp ? "card.webp" : "card.avif");
        ASSERT_EQ(lead.Save(path, nFormat, 24, GetQualityFactor(75)), 0) << lead.GetLastError();
        const std::string file = TempDir::ReadFile(path);
        const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());

        int w = 0, h = 0;
        std::vector<uint8_t> rgb;
        if (bWebp) {
            // The library allocates this buffer, so it is copied into rgb first and then returned
            // with WebPFree.
            uint8_t* p = WebPDecodeRGB(bytes, file.size(), &w, &h);
            ASSERT_NE(p, nullptr);
            rgb.assign(p, p + static_cast<size_t>(w) * h * 3);
            WebPFree(p);
        } else {
            avifImage* image = avifImageCreateEmpty();
            avifDecoder* decoder = avifDecoderCreate();
            ASSERT_EQ(avifDecoderReadMemory(decoder, image, bytes, file.size()), AVIF_RESULT_OK);
            avifRGBImage out;
            // The defaults take the size from the decoded image but choose four channels and the
            // image's own depth. Format and depth are therefore set again to three channels of 8
            // bits, which is what the buffer size and the row length of width times 3 rely on.
            avifRGBImageSetDefaults(&out, image);
            out.format = AVIF_RGB_FORMAT_RGB;
            out.depth = 8;
            rgb.resize(static_cast<size_t>(image->width) * image->height * 3);
            out.pixels = rgb.data();
            out.rowBytes = image->width * 3;
            EXPECT_EQ(avifImageYUVToRGB(image, &out), AVIF_RESULT_OK);
            // The size is copied out before the image is destroyed, since the checks below still
            // need it.
            w = static_cast<int>(image->width);
            h = static_cast<int>(image->height);
            avifDecoderDestroy(decoder);
            avifImageDestroy(image);
        }
        // The size check has to stop the test on failure, because the loops below use one index
        // for both the decoded pixels and the card.
        ASSERT_EQ(w, kWidth);
        ASSERT_EQ(h, kHeight);
        // The middle of each of the seven bars, above the moving square.
        for (int bar = 0; bar < 7; ++bar) {
            // The row is 480 / 10 = 48, and the column is the middle of one of seven equal bars:
            // 640 * 1 / 14 = 45 for the first and 640 * 13 / 14 = 594 for the last. The factor 3
            // turns the pixel number into a byte offset.
            const size_t at =
                (static_cast<size_t>(kHeight / 10) * kWidth + kWidth * (2 * bar + 1) / 14) * 3;
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(rgb[at + c], card.rgb[at + c], 12) << "bar " << bar << " channel " << c;
        }
        // The bar samples look at seven points in flat colour. The mean over all channels also
        // covers the edges and the rest of the card, where single pixels may be further off.
        double fSum = 0;
        for (size_t i = 0; i < rgb.size(); ++i)
            fSum += std::abs(int(rgb[i]) - int(card.rgb[i]));
        EXPECT_LT(fSum / rgb.size(), 4.0) << "mean difference per channel";
    }
}

} // namespace
