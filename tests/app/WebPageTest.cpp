// SPDX-License-Identifier: GPL-3.0-or-later
#include "WebPage.h"
#include "CycleFixture.h"

#include <cctype>
#include <ctime>
#include <sstream>

namespace {

// Checks what visitors of the web server get: the automatic page, a page filled from a template,
// and the picture copies published in WebDocs. The fixture tests set m_pSettings first, then call
// the page function or drive a frame through Start, Snap or its timer, and compare the files with
// exact text. Work queued by a capture is finished by m_loop.RunPending, so the files are read
// after it. FillTemplate is also tested alone, with a fake clock and hand-made values.
std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace

TEST_F(CCycleTest, AutomaticPageShowsThePublishedPictureOfTheFormat) {
    struct Case {
        int nFormat;
        const char* ext;
    } cases[] = {{2, "jpg"}, {3, "png"}, {0, "bmp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ext);
        // An existing page is not overwritten, so without this the second format would be compared
        // with the first one's page.
        std::filesystem::remove_all(m_dir / "WebDocs");
        std::filesystem::create_directories(m_dir / "WebDocs");
        m_pSettings->m_nFormat = c.nFormat;
        m_pSettings->m_strDocumentName = "index.html";
        WriteAutomaticPage(*m_pSettings);
        // Only the picture's extension differs between the formats. The whole text is compared, so
        // a changed space or line break in the page fails here too.
        const std::string expected =
            std::string("<!--\n\nName: index.html\n\nCreated automatically by Pictova\n") +
            kMakerNotice + "\n\nVisit the Pictova homepage for more information at:\n\n    " +
            kHomePageUrl +
            "\n\n-->\n<TITLE>Pictova</TITLE>\n<CENTER>\n<H1>Pictova</H1>\n"
            "\n<TABLE border=1 cellspacing=1 cellpadding=4 >\n\n<TR>\n"
            "<TD align=LEFT valign=CENTER colspan=1 rowspan=1>\n<img src=\"capture." +
            c.ext +
            "\">\n</TD>\n</TR>\n</TABLE>\n</CENTER>\n<HR>\n"
            "This page and image were created by <a href=\"" +
            kHomePageUrl + "\">Pictova</a>\n" + kMakerNotice + "\n";
        EXPECT_EQ(ReadAll(m_dir / "WebDocs" / "index.html"), expected);
    }
}

TEST_F(CCycleTest, AutomaticPageNeverOverwritesAndIsWrittenOnlyInAutomaticMode) {
    std::filesystem::create_directories(m_dir / "WebDocs");
    std::ofstream(m_dir / "WebDocs" / "index.html") << "mine";
    WriteAutomaticPage(*m_pSettings);
    EXPECT_EQ(ReadAll(m_dir / "WebDocs" / "index.html"), "mine");

    // The page has to go first, or the check after Start would find the old file and prove
    // nothing.
    std::filesystem::remove(m_dir / "WebDocs" / "index.html");
    m_pSettings->m_bServerEnabled = 1;
    m_pSettings->m_bUseTemplate = 0;
    CMainFrame& frame = MakeFrame();
    frame.Start();
    EXPECT_TRUE(std::filesystem::exists(m_dir / "WebDocs" / "index.html"));
}

// Template mode without a usable template: the automatic page, and a line
// that says why, once per start.
TEST_F(CCycleTest, TemplateModeWithoutATemplateServesTheAutomaticPage) {
    const std::filesystem::path root = m_dir / "WebDocs";
    // A directory with a template's name: it exists but cannot be read as a page. index.template
    // is left out on purpose for the first case, which is reported without the ERROR mark.
    std::filesystem::create_directories(root / "dir.template");
    m_pSettings->m_bServerEnabled = 1;
    m_pSettings->m_bUseTemplate = 1;
    struct Case {
        const char* pTemplateName;
        std::string strLine;
    } cases[] = {
        {"index.template", "No page template " + (root / "index.template").string()},
        {"dir.template",
         "*** ERROR *** the page template " + (root / "dir.template").string() +
             " is not a regular file"},
        {"big.template",
         "*** ERROR *** the page template " + (root / "big.template").string() +
             " is larger than 4 MB"},
    };
    // One byte over the limit.
    std::ofstream(root / "big.template") << std::string(kMaxTemplateBytes + 1, 'x');
    CMainFrame& frame = MakeFrame();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pTemplateName);
        // Removed for each case, so the page found afterwards was written by this start.
        std::filesystem::remove(root / "index.html");
        m_pSettings->m_strTemplateName = c.pTemplateName;
        m_log.Clear();
        frame.Start();
        frame.Stop();
        // The whole list is compared, so a second status line in the same start fails as well.
        EXPECT_EQ(m_log.With("status:"),
                  std::vector<std::string>{c.strLine + "; the automatic page " +
                                           (root / "index.html").string() +
                                           " is served instead"});
        EXPECT_NE(ReadAll(root / "index.html").find("Created automatically by Pictova"),
                  std::string::npos);
    }
}

TEST_F(CCycleTest, TemplateIsFilledAtStartAndAfterEachCapture) {
    const std::filesystem::path root = m_dir / "WebDocs";
    std::filesystem::create_directories(root);
    // Mixes known codes with %x, a lone percent sign and %%, which must come out unchanged.
    std::ofstream(root / "index.template") << "<img src=\"%L\"> %C %Z %x 100% %% [%K] [%R]";
    m_pSettings->m_bServerEnabled = 1;
    m_pSettings->m_bUseTemplate = 1;
    m_pSettings->m_nDuration = 60;
    CMainFrame& frame = MakeFrame();
    frame.Start();
    // No picture yet; the first is due at once.
    EXPECT_EQ(ReadAll(root / "index.html"),
              "<img src=\"capture.jpg\"> 0  %x 100% %% [] [2026-12-18 10:16:40 UTC]");
    // Takes the first picture: %Z gets its file name and %K its time, and %R moves on by
    // m_nDuration, from 10:16:40 to 10:17:40.
    Tick();
    m_loop.RunPending();
    EXPECT_EQ(ReadAll(root / "index.html"), "<img src=\"capture.jpg\"> 0 out1.jpg %x 100% %% "
                                            "[2026-12-18 10:16:40 UTC] [2026-12-18 10:17:40 UTC]");
    for (const auto& entry : std::filesystem::directory_iterator(root))
        EXPECT_EQ(entry.path().filename().string().find(".XXX"), std::string::npos)
            << "no temporary left: " << entry.path();
}

// While the camera is awaited the page names no time for the next picture;
// once it opens, the first is due at once.
TEST_F(CCycleTest, TemplateNamesNoDueTimeWhileTheCameraIsAwaited) {
    const std::filesystem::path root = m_dir / "WebDocs";
    std::filesystem::create_directories(root);
    std::ofstream(root / "index.template") << "[%K] [%R]";
    m_pSettings->m_bServerEnabled = 1;
    m_pSettings->m_bUseTemplate = 1;
    m_services->m_bCameraThere = 0;
    CMainFrame& frame = MakeFrame();
    // Set before Start, which otherwise would not wait for the missing camera.
    frame.SetWaitForCamera(1);
    frame.Start();
    EXPECT_EQ(ReadAll(root / "index.html"), "[] []");
    Device().m_bOpenWorks = 1;
    // The bound of four ticks ends the loop even if the camera never opens; the comparison below
    // then fails instead of the test hanging.
    for (int i = 0; i < 4 && frame.IsWaitingForCamera(); ++i) {
        m_clock.Advance(kSnapTimerPeriodMs);
        frame.OnTimer(kSnapTimerId);
    }
    // One second after the 10:16:40 at which the clock starts. %K stays empty, as no picture has
    // been taken yet.
    EXPECT_EQ(ReadAll(root / "index.html"), "[] [2026-12-18 10:16:41 UTC]");
}

TEST(FillTemplate, EveryCodeWithItsValueEscaped) {
    CFakeClock clock;
    clock.SetNow(CCycleTest::kFriday10h);
    const std::tm now = clock.LocalTime();
    char date[64];
    // In the order of the template below: its %J, %O and %Y are strftime's %j, %m and %y, so the
    // year has two digits. Taken from the clock's local time, the expected text holds in any time
    // zone.
    std::strftime(date, sizeof date, "%j %m %d %H %M %S %y", &now);
    SPageValues values;
    values.pattern.nCounter = 7;
    // Differs from nCounter so that the test shows which one is used: the page describes the
    // picture already taken, so %c gives 6 and %P gives 0006, not 7.
    values.pattern.nPreviousCounter = 6;
    values.pattern.nImageWidth = 640;
    values.pattern.nImageHeight = 480;
    // Holds the five characters that HTML needs escaped. %F gives the whole path, %Z the name
    // behind the last slash and %E the extension.
    values.pattern.strOutputPath = "/img/a&b<\"'>.jpg";
    values.strPictureUrl = "capture.jpg";
    values.strThumbnailUrl = "capture_t.jpg";
    values.nIntervalSeconds = 60;
    values.strLiveUrl = "live.mjpg";
    values.strLiveStillUrl = "live.jpg";
    values.strPictureTime = "2026-12-18 10:00:00 UTC";
    values.strNextTime = "2026-12-18 10:01:00 UTC";
    values.strFilmUrl = "timelapse.mp4";
    values.strAvifUrl = "capture.avif";
    values.strWebpUrl = "capture.webp";
    // A lower-case %b works here and an upper-case %B in the page test below, so the case of the
    // letter does not matter.
    EXPECT_EQ(FillTemplate("%A|%b", values, clock), "capture.avif|capture.webp");
    EXPECT_EQ(FillTemplate("%J %O %D %H %M %S %Y", values, clock), date);
    EXPECT_EQ(FillTemplate("%c|%P|%W|%I|%F|%E|%Z|%L|%T|%N|%V|%U|%K|%R|%G", values, clock),
              "6|0006|640|480|/img/a&amp;b&lt;&quot;&#39;&gt;.jpg|jpg|a&amp;b&lt;&quot;&#39;&gt;.jpg|"
              "capture.jpg|capture_t.jpg|60|live.mjpg|live.jpg|2026-12-18 10:00:00 UTC|"
              "2026-12-18 10:01:00 UTC|timelapse.mp4");
    // Unknown codes, a doubled marker and a trailing one stay as they are.
    EXPECT_EQ(FillTemplate("%Q %X %% 50% x%", values, clock), "%Q %X %% 50% x%");
    // A known code without a value leaves nothing behind, unlike an unknown one, which stays in
    // the text.
    values.strLiveUrl.clear();
    EXPECT_EQ(FillTemplate("[%V]", values, clock), "[]");
}

TEST_F(CCycleTest, PublishedPictureIsNamedByTheFormatAndNotCopiedWithTheServerOff) {
    struct Case {
        int bServer;
        int nFormat;
        const char* name;
    } cases[] = {{1, 3, "capture.png"}, {1, 0, "capture.bmp"}, {0, 2, "capture.jpg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder is not made again here, so a published picture also shows that it gets
        // created when needed.
        std::filesystem::remove_all(m_dir / "WebDocs");
        m_pSettings->m_bServerEnabled = c.bServer;
        m_pSettings->m_nFormat = c.nFormat;
        CMainFrame& frame = MakeFrame();
        frame.Snap();
        m_loop.RunPending();
        // Holds both ways: with the server on the copy must be there, with it off it must not.
        EXPECT_EQ(std::filesystem::exists(m_dir / "WebDocs" / c.name), c.bServer == 1);
    }
}

// Extra Formats (WEB Server): the WebP and AVIF copies the picture steps made
// are published beside the picture and named by the page's %A and %B; one
// that is not there to be served is not named.
TEST_F(CCycleTest, ExtraFormatsArePublishedBesideThePictureForThePage) {
    const std::filesystem::path root = m_dir / "WebDocs";
    const std::filesystem::path scratch = m_dir / "scratch";
    struct Case {
        int nFormat;
        const char* extra;
        std::vector<std::string> made; // scratch copies
        // The extra formats may be separated by a space or a comma and written in either case. In
        // the second case the picture itself is WebP, so %L and %B name the same file and only the
        // AVIF copy has to be made. Without copies both codes are empty, which leaves the two
        // spaces of the template.
        const char* page;              // of the template "%L %A %B"
    } cases[] = {
        {2, "webp avif", {"Pictova.WEBP", "Pictova.AVIF"}, "capture.jpg capture.avif capture.webp"},
        {4, "WebP,avif", {"Pictova.AVIF"}, "capture.webp capture.avif capture.webp"},
        {2, "", {}, "capture.jpg  "},
        {2, "avif", {}, "capture.jpg  "}, // the copy failed
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extra) + " with format " + std::to_string(c.nFormat));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        std::filesystem::create_directories(scratch);
        std::ofstream(root / "index.template") << "%L %A %B";
        // Decides which copies count for this case; files of earlier cases may still lie in the
        // scratch directory.
        m_services->m_extraCopies.clear();
        for (const std::string& name : c.made) {
            // Each copy contains its own name, so the published file can be traced back to its
            // source.
            std::ofstream(scratch / name) << name;
            m_services->m_extraCopies.push_back((scratch / name).string());
        }
        m_pSettings->m_bServerEnabled = 1;
        m_pSettings->m_bUseTemplate = 1;
        m_pSettings->m_nFormat = c.nFormat;
        m_pSettings->m_strExtraFormats = c.extra;
        CMainFrame& frame = MakeFrame();
        // Snap without Start: the capture alone has to publish the copies and fill the page.
        frame.Snap();
        m_loop.RunPending();
        EXPECT_EQ(ReadAll(root / "index.html"), c.page);
        for (const std::string& name : c.made) {
            // The scratch copies end in capitals, the published ones in small letters:
            // Pictova.WEBP becomes capture.webp.
            std::string ext = name.substr(name.find('.') + 1);
            for (char& ch : ext)
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            EXPECT_EQ(ReadAll(root / ("capture." + ext)), name);
        }
    }
}
