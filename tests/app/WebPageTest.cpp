#include "WebPage.h"
#include "CycleFixture.h"

#include <sstream>

namespace {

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
        std::filesystem::remove_all(m_dir / "WebDocs");
        std::filesystem::create_directories(m_dir / "WebDocs");
        m_pSettings->m_nFormat = c.nFormat;
        m_pSettings->m_strDocumentName = "index.html";
        WriteAutomaticPage(*m_pSettings);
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

    std::filesystem::remove(m_dir / "WebDocs" / "index.html");
    m_pSettings->m_bServerEnabled = 1;
    m_pSettings->m_bUseTemplate = 1;
    CMainFrame& frame = MakeFrame();
    frame.Start();
    frame.Stop();
    EXPECT_FALSE(std::filesystem::exists(m_dir / "WebDocs" / "index.html"));
    m_pSettings->m_bUseTemplate = 0;
    frame.Start();
    EXPECT_TRUE(std::filesystem::exists(m_dir / "WebDocs" / "index.html"));
}

TEST_F(CCycleTest, PublishedPictureIsNamedByTheFormatAndNotCopiedWithTheServerOff) {
    struct Case {
        int bServer;
        int nFormat;
        const char* name;
    } cases[] = {{1, 3, "capture.png"}, {1, 0, "capture.bmp"}, {0, 2, "capture.jpg"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(m_dir / "WebDocs");
        m_pSettings->m_bServerEnabled = c.bServer;
        m_pSettings->m_nFormat = c.nFormat;
        CMainFrame& frame = MakeFrame();
        frame.Snap();
        m_loop.RunPending();
        EXPECT_EQ(std::filesystem::exists(m_dir / "WebDocs" / c.name), c.bServer == 1);
    }
}
