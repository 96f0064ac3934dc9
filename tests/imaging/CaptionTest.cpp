// SPDX-License-Identifier: GPL-3.0-or-later
// Captions drawn on a plain picture land where the corner table puts them,
// turned for the side-edge corners, with their background box when asked.
#include "Caption.h"
#include "ImageWindow.h"
#include "ImagingTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// All three channels are equal, so the order of red and blue in the value does not matter.
constexpr int kWhite = 0xFFFFFF;

// The threshold leaves out the pale edge pixels of smoothed letters. White has channels too high
// to count, and so has the pure red background, through its red channel.
bool IsInk(SRgb c) {
    return c.r < 160 && c.g < 160 && c.b < 160;
}

// The ends are exclusive here but inclusive in SBox, so an exact comparison of the two has to add
// 1 to the SBox end.
struct SRegion {
    int x0, y0, x1, y1; // where the text cell lies, x1/y1 exclusive
};

// The text cell of a cx by cy text for each corner code (W, H configured
// size, d offset), as the corner table gives it.
SRegion ExpectedCell(int code, int cx, int cy, int W, int H, int d) {
    switch (code) {
    case 0:
        return {d, d, d + cy, d + cx};
    case 1:
        return {d, H - d - cy, d + cx, H - d};
    case 2:
        return {W - d - cy, H - d - cx, W - d, H - d};
    case 3:
        return {W - d - cx, d, W - d, d + cy};
    default:
        return {100, 100, 100 + cx, 100 + cy};
    }
}

// box is the size DrawCaptionText reports, in the text's own direction even when it is turned.
// pixels is a copy, so it outlives the window it was drawn in.
struct SDrawn {
    SCaptionBox box;
    SPixelsCopy pixels;
};

// w and h size the picture only. Placement follows the size held in the style, so the two can
// differ.
SDrawn Draw(const SCaptionStyle& style, const std::string& text, int w = 320, int h = 240) {
    CImageWindow window;
    window.Lead().CreateBlank(w, h, kWhite);
    SCanvas* canvas = window.Lead().GetDC();
    const SCaptionBox box = DrawCaptionText(canvas, style, text);
    // The canvas goes back before the pixels are read; GetDC and ReleaseDC form a pair around the
    // drawing.
    window.Lead().ReleaseDC();
    return {box, SPixelsCopy(window.Lead())};
}

// Fields not set here keep their defaults, which the expected cells rely on: a configured size of
// 320 by 240 and an offset of 10.
SCaptionStyle Style(int code) {
    SCaptionStyle s;
    s.nOrientation = code;
    s.crFontColor = 0; // black on white
    return s;
}

// The height is points * 96 / 72 rounded to the nearest pixel: 10 points give 13.33, so 13, and 8
// points give 10.67, so 11.
TEST(CaptionMetrics, FontSizeBecomesACharacterHeightAt96Dpi) {
    const struct { int points, pixels; } cases[] = {{10, 13}, {8, 11}, {12, 16}, {72, 96}};
    for (const auto& c : cases)
        EXPECT_EQ(GetCaptionCharHeight(c.points), c.pixels) << c.points << "pt";
}

TEST(CaptionMetrics, OriginOfATextOnTheDefaultPicture) {
    // 200 pixels of text in the top-right corner of 320 x 240, offset 10.
    const SCaptionPoint p = GetCaptionOrigin(3, 200, 16, 320, 240, 10);
    // 320 - 10 - 200 = 110: the right-hand corners subtract the text's extent as well as the
    // offset.
    EXPECT_EQ(p.x, 110);
    EXPECT_EQ(p.y, 10);
    // Angles are in degrees counterclockwise, so 270 reads downward and 90 upward. Codes without a
    // turn, including unknown ones such as 9, give 0.
    EXPECT_EQ(GetCaptionAngle(0), 270);
    EXPECT_EQ(GetCaptionAngle(2), 90);
    EXPECT_EQ(GetCaptionAngle(1), 0);
    EXPECT_EQ(GetCaptionAngle(9), 0);
}

TEST(CaptionPlacement, InkLiesInTheCornerCellTurnedForCodes0And2) {
    const struct {
        int code;
        bool bTurned;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, false}, {7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE("code " + std::to_string(c.code));
        const SDrawn d = Draw(Style(c.code), "Pictova 0042");
        const SBox ink = d.pixels.BoxOf(IsInk);
        // An empty box has no usable edges, so the checks below would mean nothing without ink.
        ASSERT_FALSE(ink.Empty());
        EXPECT_GT(d.box.cx, 3 * d.box.cy) << "a one-line text is wide";
        EXPECT_GE(d.box.cy, 13);
        const SRegion cell = ExpectedCell(c.code, d.box.cx, d.box.cy, 320, 240, 10);
        // One pixel of overshoot is allowed on each side, for smoothing. At the far edges it comes
        // from comparing an inclusive end with an exclusive one by less-or-equal.
        EXPECT_GE(ink.x0, cell.x0 - 1);
        EXPECT_GE(ink.y0, cell.y0 - 1);
        EXPECT_LE(ink.x1, cell.x1);
        EXPECT_LE(ink.y1, cell.y1);
        if (c.bTurned) {
            // The shape of the ink shows the turn, and its length shows that the text was not cut:
            // it must cover more than 80 percent of the reported cx.
            EXPECT_GT(ink.Height(), 3 * ink.Width());
            EXPECT_GT(ink.Height(), d.box.cx * 8 / 10) << "the text runs along the side";
        } else {
            EXPECT_GT(ink.Width(), 3 * ink.Height());
            EXPECT_GT(ink.Width(), d.box.cx * 8 / 10);
        }
    }
}

TEST(CaptionPlacement, CodeTwoReadsUpwardAndCodeZeroDownward) {
    // "P" has its bowl at the start of the text: near the bottom when the
    // text reads upward, near the top when it reads downward.
    // Ink counted above and below the middle of the drawn text.
    auto inkHalves = [](const SPixelsCopy& p) {
        const SBox all = p.BoxOf(IsInk);
        const int mid = (all.y0 + all.y1) / 2;
        long top = 0, bottom = 0;
        for (int y = all.y0; y <= all.y1; ++y)
            for (int x = all.x0; x <= all.x1; ++x)
                if (IsInk(p.At(x, y)))
                    ++(y < mid ? top : bottom);
        return std::make_pair(top, bottom);
    };
    const auto up = inkHalves(Draw(Style(2), "PPPP....").pixels);
    EXPECT_GT(up.second, up.first) << "code 2 starts at the bottom";
    const auto down = inkHalves(Draw(Style(0), "PPPP....").pixels);
    EXPECT_GT(down.first, down.second) << "code 0 starts at the top";
}

TEST(CaptionPlacement, BackgroundFillsTheTextCellTurnedWithTheText) {
    for (const int code : {0, 1, 2, 3}) {
        SCOPED_TRACE("code " + std::to_string(code));
        SCaptionStyle style = Style(code);
        style.bDrawBackground = 1;
        style.crBackgroundColor = 0x0000FF; // red
        // White letters leave holes in the red but cannot be mistaken for it, so the extent of the
        // red is the extent of the filled cell.
        style.crFontColor = 0xFFFFFF;
        const SDrawn d = Draw(style, "Pictova");
        const SBox red = d.pixels.BoxOf([](SRgb c) { return c.r > 200 && c.g < 60 && c.b < 60; });
        const SRegion cell = ExpectedCell(code, d.box.cx, d.box.cy, 320, 240, 10);
        EXPECT_EQ(red.x0, cell.x0);
        EXPECT_EQ(red.y0, cell.y0);
        // Adding 1 turns the inclusive end into an exclusive one. No slack is given here: the fill
        // must match the cell to the pixel.
        EXPECT_EQ(red.x1 + 1, cell.x1);
        EXPECT_EQ(red.y1 + 1, cell.y1);
    }
    // Transparent background: the white picture shows between the letters.
    const SDrawn plain = Draw(Style(3), "Pictova");
    EXPECT_TRUE(plain.pixels.BoxOf([](SRgb c) { return c.r > 200 && c.g < 60; }).Empty());
}

TEST(CaptionPlacement, TextStaysInsideItsBoxAtEverySize) {
    // Ascenders and descenders at sizes whose metrics round differently.
    for (const int points : {6, 8, 10, 11, 14, 18, 24, 36}) {
        SCOPED_TRACE(std::to_string(points) + "pt");
        for (const int code : {0, 1}) {
            SCaptionStyle style = Style(code);
            style.nFontSize = points;
            style.bDrawBackground = 1;
            style.crBackgroundColor = 0xFFFFFF;
            // The picture is larger than the configured 320 by 240, so ink straying past the cell
            // is still on the picture and gets caught instead of being clipped.
            const SDrawn d = Draw(style, "Pjg|Q", 640, 480);
            ASSERT_GE(d.box.cy, GetCaptionCharHeight(points));
            const SBox ink = d.pixels.BoxOf(IsInk);
            // Uses the configured size, not 640 by 480: for code 1 the cell still ends at y 230.
            const SRegion cell = ExpectedCell(code, d.box.cx, d.box.cy, 320, 240, 10);
            EXPECT_GE(ink.x0, cell.x0);
            EXPECT_GE(ink.y0, cell.y0);
            // Strict, unlike the corner test: ink.x1 is the last inked column and must lie before
            // the exclusive end.
            EXPECT_LT(ink.x1, cell.x1);
            EXPECT_LT(ink.y1, cell.y1);
        }
    }
}

TEST(CaptionPlacement, PositionFollowsTheConfiguredSizeNotThePicture) {
    SCaptionStyle style = Style(1);
    style.nImageWidth = 640;
    style.nImageHeight = 480;
    // The cell ends at y 470 and is one line high, so it lies wholly below row 239. Drawing
    // outside the picture must simply leave no ink.
    EXPECT_TRUE(Draw(style, "Pictova").pixels.BoxOf(IsInk).Empty())
        << "bottom-left of 640 x 480 is below a 320 x 240 picture";
    // The top-left origin depends on the offset alone, so the larger configured size does not move
    // it.
    style.nOrientation = 0;
    EXPECT_FALSE(Draw(style, "Pictova").pixels.BoxOf(IsInk).Empty()) << "top-left still shows";
}

TEST(CaptionText, AwkwardTextsAndFontsStillDrawOrDrawNothing) {
    // In the top-right corner the origin is 310 - cx, far left of the picture for a text this
    // long. The part that crosses the picture must still be drawn.
    const std::string longText(5000, 'W');
    const struct {
        const char* what;
        std::string font;
        std::string text;
        bool bInk;
    } cases[] = {
        {"missing face falls back", "No Such Face 12345", "Pictova", true},
        {"empty face name", "", "Pictova", true},
        {"5000 characters", "Arial", longText, true},
        {"Latin-1 bytes", "Arial", "Caf\xe9 21\xb0", true},
        {"line breaks stay one line", "Arial", "one\ntwo\r\nthree", true},
        {"empty text draws nothing", "Arial", "", false},
    };
    for (const auto& c : cases) {
        SCaptionStyle style = Style(3);
        style.strFontName = c.font;
        const SDrawn d = Draw(style, c.text);
        EXPECT_EQ(!d.pixels.BoxOf(IsInk).Empty(), c.bInk) << c.what;
        EXPECT_EQ(d.pixels.w, 320) << c.what;
        if (c.bInk) {
            // Bounds the height of the cell, so line breaks in the text must not have stacked it
            // into several lines.
            EXPECT_LT(d.box.cy, 40) << c.what << ": one line high";
        }
    }
}

TEST(CaptionWindow, DrawCaptionKeepsTheTextInTheSavedPicture) {
    TempDir dir;
    CImageWindow window;
    window.Lead().CreateBlank(320, 240, kWhite);
    int repaints = 0;
    // Set after CreateBlank, so only repaints from the drawing that follows are counted.
    window.Lead().SetRepaintListener([&] { ++repaints; });
    window.DrawCaption(Style(2), "Pictova");
    EXPECT_GE(repaints, 1) << "a view is told to show the captioned picture";
    ASSERT_EQ(window.Save(dir.Path("c.png"), CLead::kFormatPng, 24, 62), 0);
    CLead back;
    // Read back from the file into a fresh object, so the check sees what was saved and not what
    // the window still holds.
    ASSERT_EQ(back.Load(dir.Path("c.png")), 0);
    const SBox ink = SPixelsCopy(back).BoxOf(IsInk);
    ASSERT_FALSE(ink.Empty());
    // Code 2 ends at 320 - 10 = 310 and 240 - 10 = 230. The turned text is only one line wide, so
    // its ink has to start to the right of 280.
    EXPECT_LE(ink.x1, 310);
    EXPECT_LE(ink.y1, 230);
    EXPECT_GT(ink.x0, 280);
}

TEST(CaptionWindow, CaptureThreadsDrawWhileAViewCopiesThePicture) {
    // Two capture threads, each with its own window, and a view thread
    // copying one window's picture all the while: every save must succeed
    // with the caption in it.
    TempDir dir;
    // The threads use these by reference, so the windows, flag and counter are declared before
    // them and all three threads are joined before the test returns.
    CImageWindow windows[2];
    std::atomic<bool> done{false};
    std::atomic<int> saved{0};
    auto capture = [&](int n) {
        for (int i = 0; i < 10; ++i) {
            windows[n].Lead().CreateBlank(320, 240, kWhite);
            std::string text = "Pictova ";
            text += std::to_string(i);
            // i % 4 takes each thread through all four corners, turned and unturned.
            windows[n].DrawCaption(Style(i % 4), text);
            // Each thread has its own file, so neither can overwrite a picture the other is about
            // to load.
            const std::string path = dir.Path(n == 0 ? "t0.jpg" : "t1.jpg");
            // A round counts only if the save, the load and the search for ink all succeed. The
            // load puts the stored picture back into the window, so the ink found comes from the
            // file.
            if (windows[n].Save(path, CLead::kFormatJpeg, 24, 62) == 0 &&
                windows[n].Load(path) == 0 && !SPixelsCopy(windows[n].Lead()).BoxOf(IsInk).Empty())
                ++saved;
        }
    };
    // Runs until done is set, copying the picture of window 0 while the first capture thread
    // replaces it, draws on it and reloads it.
    std::thread view([&] {
        while (!done) {
            int w = 0, h = 0;
            std::vector<uint8_t> rgb;
            windows[0].Lead().CopyPixels(w, h, rgb);
        }
    });
    std::thread a(capture, 0), b(capture, 1);
    a.join();
    b.join();
    // Must come before view.join, since the view loop has no other way to end. Setting it after
    // both captures are joined keeps the copying going through all their rounds.
    done = true;
    view.join();
    // Two threads of ten rounds each; a single failed save, load or caption makes the total fall
    // short.
    EXPECT_EQ(saved.load(), 20);
}

} // namespace
