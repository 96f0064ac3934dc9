// SPDX-License-Identifier: MIT
// Server-side image maps over loopback: finding the map, the region rules,
// the redirect and the mapping error page.
#include "Clock.h"
#include "LoopbackServer.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {
// Each line pairs a name with a map file, parted by a blank, a tab or a colon with or without
// blanks. Nav and nav are different names. The entries outside and absolute lead out of the map
// directory and have to be refused, even though work/secret.map exists.
const char kConfig[] = "# maps of the site\n"
                       "nav : nav.map\n"
                       "circle\tcircle.map\n"
                       "points:points.map\n"
                       "nodefault nodefault.map\n"
                       "noy noy.map\n"
                       "indentnoy indentnoy.map\n"
                       "big big.map\n"
                       "outside ../secret.map\n"
                       "absolute /etc/hostname\n"
                       "missing missing.map\n"
                       "Nav first.map\n";

// The first matching region wins, so /second.htm is never reached although it covers the same
// square as /rect.htm. The line with the unknown shape covers almost every click and has to be
// passed over. Capitals in a shape word make no difference, and backslashes in a target become
// slashes.
const char kNav[] = "# regions in order\n"
                    "rect /rect.htm 0,0 10,10\n"
                    "RECT /reversed.htm 30,30 20,20\n"
                    "rect /negative.htm -5,-5 5,5\n"
                    "Poly /poly.htm 100,100 200,100 150,200\n"
                    "rect http://elsewhere.example/x.htm 300,0 310,10\n"
                    "rect rel.htm 320,0 330,10\n"
                    "rect \\dir\\page.htm 340,0 350,10\n"
                    "rect /second.htm 0,0 10,10\n"
                    "unknown /unknown.htm 0,0 1000,1000\n"
                    "default /default.htm\n";

// The nearest point wins: a click at 29,10 is 19 away from the first and 1 from the second. The
// default in front of the points must not end the search.
const char kPoints[] = "default /early-default.htm\n"
                       "point /p1.htm 10,10\n"
                       "point /p2.htm 30,10\n"
                       "default /late-default.htm\n";

// A poly line of 10,000 vertices, far longer than 10 KB: the first 100 make
// a square of 0..100, the rest would make one of 0..1000.
std::string BigMap() {
    // Three vertices here and 97 from the first loop make the 100 that count. Repeating a vertex
    // adds edges without length, so the square keeps its shape.
    std::string line = "poly /square.htm 0,0 100,0 100,100";
    for (int i = 3; i < 100; ++i)
        line += " 0,100";
    // These vertices would stretch the shape over 500,500. That click is expected at the default,
    // which shows that vertices after the hundredth are not used.
    line += " 0,1000 1000,1000 1000,0";
    // Brings the total to 10,000 vertices and adds nearly 40,000 characters. The default line
    // after them still has to be found, so the long line has to be read to its end.
    for (int i = 103; i < 10000; ++i)
        line += " 0,0";
    return line + "\ndefault /big-default.htm\n";
}

// Sets up a configuration file, a directory of maps and one map under the document root, then
// starts the server. The tests click by asking for an URL with coordinates and compare the
// redirect or the error page.
class Imagemap : public ::testing::Test {
protected:
    void SetUp() override {
        m_clock.SetNow(1797609600); // Friday 18-Dec-2026 16:00:00 GMT
        CNetlume& server = m_fixture.m_server;
        server.SetClock(&m_clock);
        m_fixture.WriteFile("work/conf/imagemap.cnf", kConfig);
        m_fixture.WriteFile("work/maps/nav.map", kNav);
        m_fixture.WriteFile("work/maps/first.map", "default /case-counts.htm\n");
        // The second pair is a point on the edge, so the radius is the distance from 10,10 to
        // 20,10, which is 10.
        m_fixture.WriteFile("work/maps/circle.map",
                            "circle /circle.htm 10,10 20,10\ndefault /outside.htm\n");
        m_fixture.WriteFile("work/maps/points.map", kPoints);
        m_fixture.WriteFile("work/maps/nodefault.map", "rect /r.htm 0,0 5,5\n");
        // The second corner has no Y. A click on this map has to give the error page rather than
        // fall through to the default line below.
        m_fixture.WriteFile("work/maps/noy.map", "rect /r.htm 0,0 5\ndefault /d.htm\n");
        // The line starts with blanks and has no shape word, but its missing Y still has to be
        // reported.
        m_fixture.WriteFile("work/maps/indentnoy.map", "  /x.htm 1,2 3\ndefault /d.htm\n");
        m_fixture.WriteFile("work/maps/big.map", BigMap());
        // Lies one level above the map directory and can be read, so the refusal of the entry
        // named outside is not just a missing file.
        m_fixture.WriteFile("work/secret.map", "default /secret.htm\n");
        m_fixture.WriteFile("root/site/click.map", "default /from-root.htm\n");
        server.SetConfDirectory(m_fixture.Path("work/conf"));
        server.SetMapDirectory(m_fixture.Path("work/maps"));
        ASSERT_TRUE(m_fixture.Start());
    }

    std::string Location(const std::string& strPath) {
        return "Location: http://localhost:" + std::to_string(m_fixture.Port()) + strPath;
    }

    // Outlives the server, which keeps a pointer to it, because members are destroyed in reverse
    // order.
    CFakeClock m_clock;
    CLoopbackServer m_fixture;
};

// The page comes with status 200, so only its text tells an error from a success. The message goes
// in as given: the caller writes it already escaped, as with &lt;b&gt;.
std::string ErrorPage(const std::string& strMessage) {
    return "HTTP/1.0 200 OK\nMIME-Version: 1.0\nServer: Pelta/1.0\nContent-type: text/html\n\n"
           "<title>Mapping Server Error</title>\n<h1>Mapping Server Error</h1><hr>\n"
           "This server encountered an error:\n<P><B>" +
           strMessage + "</B>\n";
}

const char kNoCoordinate[] = "One of the coordinates for the map position was not received.";
const char kUnknownName[] =
    "The map name specified in the HREF statement could not be located in this servers "
    "imagemap configuration file. Please check your reference again or contact this system's "
    "WEB administrator for additional assistance.";
const char kNoDefault[] = "No default location for this mapfile was specified and the "
                          "coordinates couldn't be matched to an identified region.";
const char kNoY[] = "No Y coordinate position was found in the mapfile.";
} // namespace

TEST_F(Imagemap, ClicksFindTheirTargets) {
    struct SCase {
        const char* pUrl;
        std::string strLocation; // empty: an error page with pError
        std::string strError;
    };
    // Edges belong to their region: 0,10 hits the rectangle, and 10,20 hits the circle at exactly
    // its radius. The click 18,18 is about 11.3 from the centre and misses. At height 190 the
    // triangle reaches only from 145 to 155, so 110,190 misses although it is within the outer
    // bounds. A name ending in .map is looked up under the document root, any other in the
    // configuration.
    const SCase cases[] = {
        {"/cgi-bin/imagemap/nav?5,5", Location("/rect.htm"), ""},
        {"/cgi-bin/imagemap/nav?0,10", Location("/rect.htm"), ""},
        {"/cgi-bin/imagemap/nav?25,25", Location("/default.htm"), ""}, // corners right-to-left
        {"/cgi-bin/imagemap/nav?-1,-1", Location("/default.htm"), ""}, // negative: no pairs
        {"/cgi-bin/imagemap/nav?150,150", Location("/poly.htm"), ""},
        {"/cgi-bin/imagemap/nav?110,190", Location("/default.htm"), ""},
        {"/cgi-bin/imagemap/nav?305,5", "Location: http://elsewhere.example/x.htm", ""},
        {"/cgi-bin/imagemap/nav?325,5", Location("/rel.htm"), ""},
        {"/cgi-bin/imagemap/nav?345,5", Location("/dir/page.htm"), ""},
        {"/cgi-bin/imagemap/Nav?5,5", Location("/case-counts.htm"), ""},
        {"/cgi-bin/imagemap/circle?10,20", Location("/circle.htm"), ""},
        {"/cgi-bin/imagemap/circle?18,18", Location("/outside.htm"), ""},
        {"/cgi-bin/imagemap/points?20,10", Location("/p1.htm"), ""}, // tie: the earlier point
        {"/cgi-bin/imagemap/points?29,10", Location("/p2.htm"), ""},
        {"/cgi-bin/imagemap/big?50,50", Location("/square.htm"), ""},
        {"/cgi-bin/imagemap/big?500,500", Location("/big-default.htm"), ""},
        {"/cgi-bin/imagemap/site/click.map?1,1", Location("/from-root.htm"), ""},
        {"/cgi-bin/imagemap/nodefault?50,50", "", kNoDefault},
        {"/cgi-bin/imagemap/noy?1,1", "", kNoY},
        {"/cgi-bin/imagemap/indentnoy?1,1", "", kNoY},
        {"/cgi-bin/imagemap/?1,1", "",
         "A map name was not detected. Check your HREF and IMG SRC statements in your HTML "
         "file."},
        {"/cgi-bin/imagemap/nav", "", kNoCoordinate},
        {"/cgi-bin/imagemap/nav?5", "", kNoCoordinate},
        {"/cgi-bin/imagemap/nav?5,", "", kNoCoordinate},
        {"/cgi-bin/imagemap?5,5", "", kNoCoordinate},
        {"/cgi-bin/imagemap/unknown?5,5", "", kUnknownName},
        {"/cgi-bin/imagemap/missing?5,5", "",
         "The mapfile /cgi-bin/imagemap/missing could not be opened."},
        {"/cgi-bin/imagemap/outside?5,5", "",
         "The mapfile /cgi-bin/imagemap/outside could not be opened."},
        {"/cgi-bin/imagemap/absolute?5,5", "",
         "The mapfile /cgi-bin/imagemap/absolute could not be opened."},
        {"/cgi-bin/imagemap/site/none.map?5,5", "",
         "The mapfile /cgi-bin/imagemap/site/none.map could not be opened."},
        {"/cgi-bin/imagemap/<b>.map?5,5", "",
         "The mapfile /cgi-bin/imagemap/&lt;b&gt;.map could not be opened."},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pUrl);
        const std::string answer = m_fixture.Get(c.pUrl);
        // An empty strLocation marks a case that expects the error page; the others are checked
        // for status and target only.
        if (c.strLocation.empty()) {
            EXPECT_EQ(answer, ErrorPage(c.strError));
        } else {
            EXPECT_EQ(answer.substr(0, 19), "HTTP/1.0 302 Found\n");
            // The line ends on both sides make the search match the whole header line, so a longer
            // target with the same beginning would not pass.
            EXPECT_NE(answer.find("\n" + c.strLocation + "\n"), std::string::npos) << answer;
        }
    }
}

// The only test of the redirect's every byte. The server name set after the start replaces
// localhost, the port stays, and the same target has to appear in the header and in the link of
// the page.
TEST_F(Imagemap, RedirectAnswerInFull) {
    m_fixture.m_server.SetServerName("cam.example");
    const std::string target =
        "http://cam.example:" + std::to_string(m_fixture.Port()) + "/rect.htm";
    EXPECT_EQ(m_fixture.Get("/cgi-bin/imagemap/nav?5,5"),
              "HTTP/1.0 302 Found\nMIME-Version: 1.0\nServer: Pelta/1.0\n"
              "Date: Friday, 18-Dec-26 16:00:00 GMT\nLocation: " +
                  target +
                  "\nContent-Type: text/html\n\n"
                  "<HTML>\n<HEAD>\n<TITLE>Redirection</TITLE>\n</HEAD>\n<BODY>\n"
                  "<H1>Redirection</H1>\nThis document can be found <A HREF=\"" +
                  target +
                  "\">here.</A><P>\nYou are seeing this message because your browser "
                  "doesn't\nsupport automatic redirection handling.<P><HR>\n</BODY>\n"
                  "</HTML>\n");
}

// The contact line is added behind the usual page once an address is set; the other error tests
// set none and expect the page without it.
TEST_F(Imagemap, ErrorPageNamesTheAdministrator) {
    m_fixture.m_server.SetAdminEmailAddr("web@cam.example", ADDR_EMAIL);
    EXPECT_EQ(m_fixture.Get("/cgi-bin/imagemap/nav"),
              ErrorPage(kNoCoordinate) +
                  "<hr>Contact <a href=\"mailto:web@cam.example\">web@cam.example</a> if you "
                  "suspect a problem with the WEB server at this site.\n");
}

TEST_F(Imagemap, ConfigurationAndSwitch) {
    CNetlume& server = m_fixture.m_server;
    // The directory work exists but holds no imagemap.cnf, so the lookup of a configured name
    // fails at the file itself.
    server.SetConfDirectory(m_fixture.Path("work"));
    EXPECT_EQ(m_fixture.Get("/cgi-bin/imagemap/nav?5,5"),
              ErrorPage("The imagemap configuration file was not found by the server. Ask the "
                        "system administrator for assistance."));
    // A .map name needs no configuration file.
    EXPECT_NE(
        m_fixture.Get("/cgi-bin/imagemap/site/click.map?1,1").find(Location("/from-root.htm")),
        std::string::npos);

    // The good configuration is put back first, so that the empty answer below comes from the
    // switch and not from the missing file.
    server.SetConfDirectory(m_fixture.Path("work/conf"));
    server.SetInternalImagemap(0);
    EXPECT_EQ(m_fixture.Get("/cgi-bin/imagemap/nav?5,5"), "");
}

// The Host value is taken over whole: cam.lan without a port gives a target without one, although
// the server listens on another. A value that is no valid host, such as one with a blank in it,
// falls back to localhost and the server's own port.
TEST_F(Imagemap, RelativeTargetsFollowTheHostHeader) {
    const std::string port = std::to_string(m_fixture.Port());
    const struct {
        const char* pHost;
        std::string strLocation;
    } cases[] = {
        {"cam.lan:8000", "http://cam.lan:8000/rect.htm"},
        {"cam.lan", "http://cam.lan/rect.htm"},
        {"[::1]:81", "http://[::1]:81/rect.htm"},
        {"bad host", "http://localhost:" + port + "/rect.htm"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pHost);
        const std::string answer = m_fixture.Exchange(
            std::string("GET /cgi-bin/imagemap/nav?5,5 HTTP/1.0\r\nHost: ") + c.pHost + "\r\n\r\n");
        EXPECT_NE(answer.find("\nLocation: " + c.strLocation + "\n"), std::string::npos) << answer;
    }
    // An absolute target stays as the map names it.
    EXPECT_NE(m_fixture
                  .Exchange("GET /cgi-bin/imagemap/nav?305,5 HTTP/1.0\r\nHost: cam.lan\r\n\r\n")
                  .find("\nLocation: http://elsewhere.example/x.htm\n"),
              std::string::npos);
}
