// SPDX-License-Identifier: GPL-3.0-or-later
// The main window's picture steps: load with caption, save with grey and the
// thumbnail, the info file line and the offline picture.
#include "ImageOperations.h"
#include "ImageFormat.h"
#include "ImagingTestSupport.h"
#include "InfoFileRecord.h"
#include "Settings.h"

#include <gtest/gtest.h>

namespace {

// A clock whose local time is fixed, whatever the machine's time zone.
class CFixedClock : public CFakeClock {
public:
    // CFakeClock starts from 0 and the given ticks, and only LocalTime() is replaced. Advance()
    // therefore still moves the tick count, while the date and time written to the info file stay
    // put.
    CFixedClock(const std::tm& tm, uint32_t ticks) : CFakeClock(0, ticks), m_tm(tm) {}
    std::tm LocalTime() override { return m_tm; }

private:
    std::tm m_tm;
};

// std::tm counts years from 1900 and months from 0, so 2001 and 3 are stored as 101 and 2. The
// weekday, day of the year and daylight flag stay zero, because nothing here normalises the value.
std::tm MakeTm(int year, int month, int day, int h, int m, int s) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = h;
    tm.tm_min = m;
    tm.tm_sec = s;
    return tm;
}

class ImageOperationsTest : public ::testing::Test {
protected:
    ImageOperationsTest()
        : m_clock(MakeTm(2001, 3, 3, 14, 5, 9), 0),
          m_settings(m_program.Dir(), m_program.Path("key"), &m_clock),
          m_ops(
              m_settings, [this](const std::string& s) { m_status.push_back(s); }, m_clock) {
        // The thumbnail's path is built from this folder, this bare name and an extension taken
        // from the output format. With the extension switched on, "thumb" comes out as thumb.png,
        // thumb.jpg, thumb.webp or thumb.avif in the tests below.
        m_settings.m_strThumbnailDirectory = m_out.Dir();
        m_settings.m_strThumbnailFileName = "thumb";
        m_settings.m_bThumbnailExtension = 1;
    }

    // A 320 x 240 grab file: left half green, right half blue.
    std::string MakeGrab(const std::string& name = "grab.bmp") {
        // Colours passed to CreateBlank hold red in the lowest byte and blue in the highest, so
        // 0xFF0000 is blue. Cairo then paints the left 160 columns green at 0.8, which is 204 of
        // 255. The pixels are handed back with Release() before the picture is saved.
        CLead lead;
        lead.CreateBlank(320, 240, 0xFF0000);
        CCairoCanvas canvas(lead);
        cairo_t* cr = canvas.Context();
        cairo_set_source_rgb(cr, 0, 0.8, 0);
        cairo_rectangle(cr, 0, 0, 160, 240);
        cairo_fill(cr);
        canvas.Release();
        lead.Save(m_out.Path(name), CLead::kFormatBmp, 24, 0);
        return m_out.Path(name);
    }

    // Members are built in this order and destroyed in reverse, whatever the constructor's list
    // says. The settings need both the program folder and the clock, and the picture operations
    // need the settings, the clock and a status list that already exists, so m_ops has to stay
    // last.
    TempDir m_program;
    TempDir m_out;
    CFixedClock m_clock;
    CSettings m_settings;
    std::vector<std::string> m_status;
    CImageOperations m_ops;
};

TEST_F(ImageOperationsTest, LoadReportsAMissingFileButNotAFileThatIsNoPicture) {
    // Both failures return 0, and the status line is what tells them apart. The count must
    // therefore still be 1 after the second call. The last load shows that earlier failures do not
    // stop a good file from loading.
    EXPECT_EQ(m_ops.LoadImage(m_out.Path("Pictova.BMP")), 0);
    ASSERT_EQ(m_status.size(), 1u);
    EXPECT_EQ(m_status[0], "Error: the file " + m_out.Path("Pictova.BMP") + " doesn't exist");

    m_out.Write("junk.bmp", "not a picture");
    EXPECT_EQ(m_ops.LoadImage(m_out.Path("junk.bmp")), 0);
    EXPECT_EQ(m_status.size(), 1u) << "no status line for a file that is not a picture";
    EXPECT_EQ(m_ops.LoadImage(MakeGrab()), 1);
}

TEST_F(ImageOperationsTest, GreyPngAndItsThumbnailCarryTheCaption) {
    m_settings.m_bGrayscale = 1;
    m_settings.m_bThumbnailGenerate = 1;
    // The output format setting and the format code given to SaveImage are separate numbers for
    // the same choice. A test that wants a thumbnail sets both to the same format, here PNG.
    m_settings.m_nFormat = 3;
    m_settings.m_bCaptionDraw = 1;
    m_settings.m_strCaptionText = "Pictova";
    m_settings.m_nCaptionOrientation = 3; // top right, over the blue half
    m_settings.m_bCaptionDrawBackground = 1;
    m_settings.m_crCaptionBackgroundColor = 0xFFFFFF;
    m_settings.m_nCaptionFontSize = 30;

    ASSERT_EQ(m_ops.LoadImage(MakeGrab()), 1);
    // The 62 is the quality factor that belongs to an image quality of 75. The save asks for 24
    // bits although grey is switched on, so the 8 bits read back below come from the grey setting
    // and not from this argument.
    ASSERT_EQ(m_ops.SaveImage(m_out.Path("Pictova.PNG"), CLead::kFormatPng, 24, 62), 1);
    EXPECT_EQ(m_ops.GetThumbnailPath(), m_out.Path("thumb.png"));
    EXPECT_EQ(m_status, std::vector<std::string>{"Generating thumbnail image..."});

    for (const char* name : {"Pictova.PNG", "thumb.png"}) {
        SCOPED_TRACE(name);
        CLead back;
        ASSERT_EQ(back.Load(m_out.Path(name)), 0);
        EXPECT_EQ(back.GetBitsPerPixel(), 8) << "grey";
        const SPixelsCopy p(back);
        // Grey pixels have three equal channels, so testing green alone is enough to find the
        // white box. The limits are halves of the picture's own size: 160 and 120 for the saved
        // picture, 40 and 30 for the thumbnail.
        EXPECT_TRUE(p.AllGrey());
        // The white caption box sits in the top-right corner and nowhere else.
        const SBox white = p.BoxOf([](SRgb c) { return c.g > 230; });
        ASSERT_FALSE(white.Empty());
        EXPECT_GT(white.x0, p.w / 2);
        EXPECT_LT(white.y1, p.h / 2);
    }
    CLead thumb;
    thumb.Load(m_out.Path("thumb.png"));
    // This test sets no thumbnail size, so 80 x 60 is what the settings start with.
    EXPECT_EQ(thumb.GetWidth(), 80);
    EXPECT_EQ(thumb.GetHeight(), 60);
}

TEST_F(ImageOperationsTest, ThumbnailIsStretchedToItsSizeInThePicturesFormat) {
    m_settings.m_bThumbnailGenerate = 1;
    m_settings.m_nFormat = 2;
    // The 32 x 320 case turns a wide picture into a tall one, which shows that the proportions are
    // not kept. A zero in either direction means no thumbnail, yet the save itself must still
    // answer 1.
    const struct {
        int w, h;
        bool bMade;
    } cases[] = {{80, 60, true}, {32, 320, true}, {0, 60, false}, {80, 0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        // The thumbnail of the round before has to go first. Otherwise the file left by 32 x 320
        // would still be there when the 0 x 60 round checks that none was made.
        std::filesystem::remove(m_out.Path("thumb.jpg"));
        m_settings.m_nThumbnailWidth = c.w;
        m_settings.m_nThumbnailHeight = c.h;
        ASSERT_EQ(m_ops.LoadImage(MakeGrab()), 1);
        ASSERT_EQ(m_ops.SaveImage(m_out.Path("Pictova.JPG"), CLead::kFormatJpeg, 24, 62), 1);
        ASSERT_EQ(m_out.Exists("thumb.jpg"), c.bMade);
        if (!c.bMade)
            continue;
        // Searching backwards from position 0 can match at the very start and nowhere else, so
        // this is a test for the leading bytes.
        EXPECT_EQ(m_out.Read("thumb.jpg").rfind("\xFF\xD8\xFF", 0), 0u) << "a JPEG";
        CLead back;
        ASSERT_EQ(back.Load(m_out.Path("thumb.jpg")), 0);
        EXPECT_EQ(back.GetWidth(), c.w);
        EXPECT_EQ(back.GetHeight(), c.h);
        const SPixelsCopy p(back);
        // The samples lie a few pixels inside the left and right edges at half height, for example
        // x = 2 and x = 77 in a width of 80. That keeps them away from the middle, where scaling
        // and JPEG blend green into blue.
        EXPECT_GT(p.At(2, c.h / 2).g, 150) << "left half stays green";
        EXPECT_GT(p.At(c.w - 3, c.h / 2).b, 150) << "right half stays blue";
    }
}

TEST_F(ImageOperationsTest, WebpAndAvifPicturesGetThumbnailsOfTheirFormat) {
    m_settings.m_bThumbnailGenerate = 1;
    m_settings.m_nThumbnailWidth = 80;
    m_settings.m_nThumbnailHeight = 60;
    const struct {
        int nFormat;
        short nCode;
        const char *scratch, *thumb, *magic;
    } cases[] = {{4, CLead::kFormatWebp, "Pictova.WEBP", "thumb.webp", "WEBP"},
                 {5, CLead::kFormatAvif, "Pictova.AVIF", "thumb.avif", "ftypavif"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.thumb);
        m_settings.m_nFormat = c.nFormat;
        ASSERT_EQ(m_ops.LoadImage(MakeGrab()), 1);
        ASSERT_EQ(m_ops.SaveImage(m_out.Path(c.scratch), c.nCode, 24, 62), 1);
        ASSERT_TRUE(m_out.Exists(c.thumb));
        // The mark is searched for in the whole file because neither format starts with it: WEBP
        // stands at byte 8 and ftypavif at byte 4.
        EXPECT_NE(m_out.Read(c.thumb).find(c.magic), std::string::npos);
        CLead back;
        ASSERT_EQ(back.Load(m_out.Path(c.thumb)), 0) << back.GetLastError();
        EXPECT_EQ(back.GetWidth(), 80);
        EXPECT_EQ(back.GetHeight(), 60);
        const SPixelsCopy p(back);
        EXPECT_GT(p.At(4, 30).g, 150) << "left half stays green";
        EXPECT_GT(p.At(75, 30).b, 150) << "right half stays blue";
    }
}

TEST_F(ImageOperationsTest, SaveWithoutThumbnailsMakesNone) {
    ASSERT_EQ(m_ops.LoadImage(MakeGrab()), 1);
    // GIF is saved with 8 bits and -1 in place of a quality factor, the same values GetSaveFormat
    // gives for it. The status list is checked before the save into a missing folder, so that
    // failure is tested by its return value alone.
    ASSERT_EQ(m_ops.SaveImage(m_out.Path("Pictova.GIF"), CLead::kFormatGif, 8, -1), 1);
    EXPECT_TRUE(m_status.empty());
    EXPECT_FALSE(m_out.Exists("thumb.gif"));
    EXPECT_EQ(m_ops.SaveImage(m_out.Path("no/dir/x.gif"), CLead::kFormatGif, 8, -1), 0);
}

// Extra Formats (WEB Server): the same captioned pixels saved again beside
// the picture in each format asked for, except the picture's own.
TEST_F(ImageOperationsTest, ExtraWebCopiesFollowThePictureFromTheSamePixels) {
    m_settings.m_bServerEnabled = 1;
    m_settings.m_strExtraFormats = "avif, WEBP tiff";
    // The second round shows what carries over between saves. The list of copies is started
    // afresh, or the AVIF path would be in it twice, while the complaint about tiff is remembered
    // and not repeated.
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(m_ops.LoadImage(MakeGrab()), 1);
        ASSERT_EQ(m_ops.SaveImage(m_out.Path("Pictova.WEBP"), CLead::kFormatWebp, 24, 62), 1);
        EXPECT_EQ(m_ops.GetExtraCopies(), std::vector<std::string>{m_out.Path("Pictova.AVIF")})
            << "no second WebP";
    }
    CLead back;
    ASSERT_EQ(back.Load(m_out.Path("Pictova.AVIF")), 0) << back.GetLastError();
    EXPECT_EQ(back.GetWidth(), 320);
    const SPixelsCopy p(back);
    EXPECT_GT(p.At(10, 120).g, 150) << "left half stays green";
    EXPECT_GT(p.At(310, 120).b, 150) << "right half stays blue";
    EXPECT_EQ(m_status,
              std::vector<std::string>{"*** ERROR *** Extra Formats (WEB Server): no such "
                                       "format tiff (webp, avif); ignored"})
        << "said once";

    // The format words are still set and the last save left one copy in the list. Switching the
    // server off must therefore both skip the copies and empty the list.
    m_settings.m_bServerEnabled = 0; // nothing to publish them
    ASSERT_EQ(m_ops.SaveImage(m_out.Path("Pictova.JPG"), CLead::kFormatJpeg, 24, 62), 1);
    EXPECT_TRUE(m_ops.GetExtraCopies().empty());
}

TEST(ExtraFormats, WordsNameEachFormatOnceInTheirOrder) {
    const struct {
        // Commas, blanks and tabs all separate words, empty pieces are skipped and case does not
        // matter. A repeated format keeps its first place, so " AVIF,webp,,avif\tWebP " gives
        // AVIF, then WebP. Even jpg counts as unknown, since just webp and avif can be extra
        // copies.
        const char* text;
        std::vector<int> formats;
        std::vector<std::string> unknown;
    } cases[] = {
        {"", {}, {}},
        {"webp avif", {kOutputWebp, kOutputAvif}, {}},
        {" AVIF,webp,,avif\tWebP ", {kOutputAvif, kOutputWebp}, {}},
        {"jpg webp heic", {kOutputWebp}, {"jpg", "heic"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> unknown;
        EXPECT_EQ(ParseExtraFormats(c.text, unknown), c.formats) << c.text;
        EXPECT_EQ(unknown, c.unknown) << c.text;
    }
}

TEST_F(ImageOperationsTest, InfoFileHoldsTheLineOfTheCaptureWithoutLineEnd) {
    m_settings.m_bWriteInfoFile = 1;
    m_settings.m_strInfoFileName = "capture.txt";
    // Capture started at tick 1000, line written 2 s later, interval 60 s.
    m_clock.Advance(3000);
    ASSERT_EQ(m_ops.WriteInfoFile(m_out.Path("cam0007.jpg"), 12345, 1000, 60), 1);
    EXPECT_EQ(m_ops.GetInfoFilePath(), m_out.Path("capture.txt"));
    EXPECT_EQ(m_out.Read("capture.txt"), "cam0007.jpg 12345 03/03/01 14:05:09 58 320x240");

    // A capture that overran its interval: the countdown is 0, not a wrap.
    m_settings.m_bCustomImageSize = 1;
    // 800 x 600 is not among the sizes that have a label, so the line ends in "?". The exact
    // comparison below also shows that a second write replaces the first line instead of adding to
    // it.
    m_settings.m_nCustomImageWidth = 800;
    m_settings.m_nCustomImageHeight = 600;
    ASSERT_EQ(m_ops.WriteInfoFile(m_out.Path("cam0008.jpg"), 1, 1000, 1), 1);
    EXPECT_EQ(m_out.Read("capture.txt"), "cam0008.jpg 1 03/03/01 14:05:09 0 ?");

    m_settings.m_bWriteInfoFile = 0;
    // The file from the calls above is removed first, so that its absence afterwards proves the
    // switched-off call wrote nothing.
    std::filesystem::remove(m_out.Path("capture.txt"));
    EXPECT_EQ(m_ops.WriteInfoFile(m_out.Path("cam0009.jpg"), 1, 1000, 60), 0);
    EXPECT_FALSE(m_out.Exists("capture.txt"));
}

TEST_F(ImageOperationsTest, InfoFileThatCannotBeCreatedIsSkippedSilently) {
    m_settings.m_bWriteInfoFile = 1;
    m_settings.m_strInfoFileName = m_out.Path("missing/info.txt");
    EXPECT_EQ(m_ops.WriteInfoFile(m_out.Path("a.jpg"), 1, 0, 60), 0);
    EXPECT_TRUE(m_status.empty());
    // The missing folder must not be created either. The count can be exactly 0 because the
    // settings live in the other scratch folder.
    EXPECT_EQ(m_out.List().size(), 0u);
}

TEST(InfoFileRecord, PathSizeLabelAndCountdown) {
    const struct {
        // A bare name takes the folder of the output file. A name with a slash, a backslash or a
        // drive colon is used unchanged, even when it is relative like web/info.txt.
        const char* name;
        const char* output;
        const char* expected;
    } paths[] = {
        {"capture.txt", "/srv/cam/cam0007.jpg", "/srv/cam/capture.txt"},
        {"/var/www/info.txt", "/srv/cam/cam0007.jpg", "/var/www/info.txt"},
        {"web/info.txt", "/srv/cam/cam0007.jpg", "web/info.txt"},
        {"web\\info.txt", "/srv/cam/cam0007.jpg", "web\\info.txt"},
        {"D:info.txt", "/srv/cam/cam0007.jpg", "D:info.txt"},
        {"capture.txt", "cam0007.jpg", "capture.txt"},
    };
    for (const auto& p : paths)
        EXPECT_EQ(GetInfoFilePath(p.name, p.output), p.expected) << p.name;

    EXPECT_EQ(CInfoFileRecord::GetSizeLabel(320, 240), "320x240");
    EXPECT_EQ(CInfoFileRecord::GetSizeLabel(640, 480), "640x480");
    EXPECT_EQ(CInfoFileRecord::GetSizeLabel(1500, 1125), "1500x1125");
    // Width and height are matched in that order, so a known size turned on its side has no label.
    EXPECT_EQ(CInfoFileRecord::GetSizeLabel(480, 640), "?");

    // Ticks are subtracted as unsigned 32-bit numbers, which carries the difference across the
    // wrap: 0x00001000 minus 0xFFFFF000 is 0x2000, or 8192 ms. Of 60000 ms that leaves 51808, cut
    // down to 51 whole seconds. At 61001 the interval is over by 1 ms and the answer is 0, not a
    // negative number.
    const struct {
        uint32_t last;
        int interval;
        uint32_t now;
        long seconds;
    } countdowns[] = {
        {1000, 60, 3000, 58}, {0xFFFFF000u, 60, 0x00001000u, 51}, // across the tick counter's wrap
        {1000, 60, 1000, 60}, {1000, 60, 61001, 0},               // overran
        {1000, 1, 500, 0}, // now before the start: wrapped, written as 0
    };
    for (const auto& c : countdowns)
        EXPECT_EQ(CInfoFileRecord::SecondsToNext(c.last, c.interval, c.now), c.seconds)
            << c.last << " " << c.now;
}

TEST_F(ImageOperationsTest, OfflinePictureIsCopiedAsItIsOrReportedMissing) {
    m_settings.m_strOfflineFileName = m_out.Path("offline.gif");
    EXPECT_EQ(m_ops.SetUpOfflineImage(m_out.Path("capture.jpg")), 0);
    EXPECT_EQ(m_status, std::vector<std::string>{"Offline image (" + m_out.Path("offline.gif") +
                                                 ") doesn't exist!"});
    EXPECT_FALSE(m_out.Exists("capture.jpg"));

    m_status.clear();
    // The length is given because the text holds a zero byte, which would otherwise end the string
    // after GIF89a. The 20 bytes include the literal's closing zero. The content is no real
    // picture and the target is named .jpg, so the copy can succeed only if nothing is decoded or
    // converted.
    m_out.Write("offline.gif", std::string("GIF89a\0\1\2 any bytes", 20));
    m_out.Write("capture.jpg", "old picture");
    EXPECT_EQ(m_ops.SetUpOfflineImage(m_out.Path("capture.jpg")), 1);
    EXPECT_EQ(m_status, std::vector<std::string>{"Setting up offline image (" +
                                                 m_out.Path("offline.gif") + ")"});
    EXPECT_EQ(m_out.Read("capture.jpg"), m_out.Read("offline.gif")) << "byte for byte";
}

} // namespace
