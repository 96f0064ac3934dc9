// SPDX-License-Identifier: MIT
// The directory index over loopback: the page's frame, the entry lines and
// names that would otherwise break the markup.
#include "LoopbackServer.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <sys/time.h>
#include <thread>
#include <vector>

namespace {
// 05-Mar-26 14:07 UTC.
constexpr time_t kModified = 1772719620;

// std::getline drops the line feed and adds no empty element for a final one: "a\n\nb\n" gives
// "a", "", "b". The blank line in the page's frame is thus kept and can be compared.
std::vector<std::string> Lines(const std::string& strText) {
    std::vector<std::string> lines;
    std::istringstream in(strText);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Each test gets its own running server and adds files below its root afterwards, since a listing
// is asked for later. AddFile fixes the size and date that a line shows, and Entries fetches the
// page, checks its frame and hands back the lines between.
class DirectoryIndex : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so no test runs against a server that
    // didn't start.
    void SetUp() override { ASSERT_TRUE(m_fixture.Start()); }

    // The date is set after the file is written, because writing would move it on again. The two
    // times are last access and last modification, in that order.
    void AddFile(const std::string& strRelative, size_t nSize) {
        const std::string path =
            m_fixture.WriteFile("root/" + strRelative, std::string(nSize, 'x'));
        const timeval times[2] = {{kModified, 0}, {kModified, 0}};
        utimes(path.c_str(), times);
    }

    // The entry lines of a listing, sorted (the file system decides their
    // order), after checking the frame around them.
    std::vector<std::string> Entries(const std::string& strUrl, const std::string& strHeading,
                                     int nFiles) {
        const std::vector<std::string> lines = Lines(BodyOf(m_fixture.Get(strUrl)));
        const std::vector<std::string> head = {
            "<HTML>", "<H1>Directory Index</H1>", "<HR>", "<PRE>", "", strHeading, "<HR>"};
        // The count in the footer is checked apart from the entry lines, as the two can differ: a
        // broken link is counted but gets no line.
        const std::vector<std::string> tail = {"<HR><BR>" + std::to_string(nFiles) + " Files",
                                               "</PRE>", "</HTML>"};
        EXPECT_GE(lines.size(), head.size() + tail.size());
        // EXPECT_GE doesn't end the method, and ASSERT can't be used in one that returns a value.
        // With fewer than 7 + 3 lines the iterators below would cross or leave the vector, so an
        // empty list is returned.
        if (lines.size() < head.size() + tail.size())
            return {};
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + head.size()), head);
        EXPECT_EQ(std::vector<std::string>(lines.end() - tail.size(), lines.end()), tail);
        std::vector<std::string> entries(lines.begin() + head.size(), lines.end() - tail.size());
        std::sort(entries.begin(), entries.end());
        return entries;
    }

    CLoopbackServer m_fixture;
};
} // namespace

TEST_F(DirectoryIndex, ListsFilesWithLinksForHtmlDocumentsAndSkipsDirectories) {
    AddFile("docs/index.htm", 1500);
    AddFile("docs/a.gif", 10);
    std::filesystem::create_directories(m_fixture.Root() + "/docs/sub");

    // Names are padded to the longest one plus two spaces: index.htm has 9 characters, so a.gif
    // (5) is followed by 6 spaces. In byte order '<' comes before 'a', which puts the link first.
    // The directory sub has no line and isn't in the count of 2.
    const std::vector<std::string> expected = {
        "  <A HREF=\"/docs/index.htm\">index.htm</A>  05-Mar-26 14:07      1K  HTML document ",
        "  a.gif      05-Mar-26 14:07      1K  GIF image",
    };
    EXPECT_EQ(Entries("/docs", " Name       Last Modified       Size  Description", 2), expected);
}

TEST_F(DirectoryIndex, SizesAndDescriptionsFollowTheFileType) {
    struct SCase {
        const char* pName;
        size_t nSize;
        const char* pLine;
    };
    // Sizes are whole kilobytes rounded down, but at least 1: 2047 gives 1K, 2048 gives 2K, 0
    // gives 1K and 5u << 20 gives 5120K. The type is found whatever the case of the extension,
    // while the link keeps the name as it is. An unknown or absent extension leaves the
    // description empty, with the spaces before it still there.
    const SCase cases[] = {
        {"b.txt", 2047, "  b.txt      05-Mar-26 14:07      1K  Text file"},
        {"c.txt", 2048, "  c.txt      05-Mar-26 14:07      2K  Text file"},
        {"empty.dat", 0, "  empty.dat  05-Mar-26 14:07      1K  "},
        {"PAGE.HTML", 3072,
         "  <A HREF=\"/kinds/PAGE.HTML\">PAGE.HTML</A>  05-Mar-26 14:07      3K  HTML document "},
        {"s.aux", 5, "  s.aux      05-Mar-26 14:07      1K  Audio file"},
        {"big.zip", 5u << 20, "  big.zip    05-Mar-26 14:07   5120K  PkZIP file"},
        {"noext", 1, "  noext      05-Mar-26 14:07      1K  "},
    };
    std::vector<std::string> expected;
    for (const SCase& c : cases) {
        AddFile(std::string("kinds/") + c.pName, c.nSize);
        expected.push_back(c.pLine);
    }
    // Entries returns its lines sorted, so the table can stand in any order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Entries("/kinds", " Name       Last Modified       Size  Description",
                      static_cast<int>(std::size(cases))),
              expected);
}

TEST_F(DirectoryIndex, ShortNamesGiveTheHeadingNoExtraSpaces) {
    // The heading is otherwise widened by the longest name's length less the 4 letters of "Name".
    // Here that would be 1 - 4, so the heading keeps just two spaces.
    AddFile("short/a", 1);
    const std::vector<std::string> expected = {"  a   05-Mar-26 14:07      1K  "};
    EXPECT_EQ(Entries("/short", " Name  Last Modified       Size  Description", 1), expected);
}

TEST_F(DirectoryIndex, NamesAreShownWithoutBecomingMarkup) {
    AddFile("odd/a b.htm", 1);
    AddFile("odd/q\"uote.htm", 1);
    AddFile("odd/<x>.htm", 1);
    AddFile("odd/\xff\xfe.txt", 1);
    // Padding counts the characters of the real name, not of its escaped form: <x>.htm is 7 long
    // and gets 5 spaces, to reach the 10 of q"uote.htm plus 2. Bytes that aren't valid UTF-8 pass
    // through unchanged, and sort last because std::string compares them as unsigned.
    const std::vector<std::string> expected = {
        "  <A HREF=\"/odd/&lt;x&gt;.htm\">&lt;x&gt;.htm</A>     05-Mar-26 14:07      1K  HTML "
        "document ",
        "  <A HREF=\"/odd/a b.htm\">a b.htm</A>     05-Mar-26 14:07      1K  HTML document ",
        "  <A HREF=\"/odd/q&quot;uote.htm\">q&quot;uote.htm</A>  05-Mar-26 14:07      1K  HTML "
        "document ",
        "  \xff\xfe.txt      05-Mar-26 14:07      1K  Text file",
    };
    EXPECT_EQ(Entries("/odd", " Name        Last Modified       Size  Description", 4), expected);
}

TEST_F(DirectoryIndex, TenThousandFilesAreAllListed) {
    constexpr int kFiles = 10000;
    const std::string dir = m_fixture.Root() + "/many";
    std::filesystem::create_directories(dir);
    for (int i = 0; i < kFiles; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f%05d.txt", i);
        // The temporary stream closes at the end of the statement, so open files don't pile up
        // over the loop. The dates are left alone, as just the number of entries is compared.
        std::ofstream(dir + name) << 'x';
    }
    const std::vector<std::string> entries =
        Entries("/many", " Name        Last Modified       Size  Description", kFiles);
    EXPECT_EQ(entries.size(), static_cast<size_t>(kFiles));
    // The server still answers afterwards.
    EXPECT_EQ(m_fixture.Get("/many/f00042.txt").substr(0, 15), "HTTP/1.0 200 OK");
}

TEST_F(DirectoryIndex, HeadGetsTheHeaderOnly) {
    AddFile("docs/a.gif", 10);
    const std::string answer = m_fixture.Exchange("HEAD /docs HTTP/1.0\r\n\r\n");
    EXPECT_EQ(answer.substr(0, 15), "HTTP/1.0 200 OK");
    // The header ends with an empty line even though no body follows, and its lines end with a
    // single line feed although the request used CR LF.
    EXPECT_NE(answer.find("Content-type: text/html\n\n"), std::string::npos);
    EXPECT_EQ(BodyOf(answer), "");
}

TEST_F(DirectoryIndex, LinksLeadingOutsideTheRootAreLeftOut) {
    AddFile("links/a.txt", 10);
    // At 5000 bytes this file would be listed as 4K, so its data can't be mistaken for that of the
    // 10-byte a.txt.
    m_fixture.WriteFile("work/outside/secret.txt", std::string(5000, 's'));
    const std::string dir = m_fixture.Root() + "/links/";
    std::filesystem::create_symlink("a.txt", dir + "inside.txt");
    std::filesystem::create_symlink(m_fixture.Path("work/outside/secret.txt"), dir + "abs.txt");
    // A relative target is resolved from the directory holding the link, so this climbs from links
    // through the root to its parent.
    std::filesystem::create_symlink("../../work/outside/secret.txt", dir + "rel.txt");
    std::filesystem::create_symlink("missing.txt", dir + "broken.txt");
    // A link within the root shows its target; a broken one still counts.
    const std::vector<std::string> expected = {
        "  a.txt       05-Mar-26 14:07      1K  Text file",
        "  inside.txt  05-Mar-26 14:07      1K  Text file",
    };
    EXPECT_EQ(Entries("/links", " Name        Last Modified       Size  Description", 3), expected);
}

TEST_F(DirectoryIndex, CgiDirectoriesAreNotListed) {
    m_fixture.WriteFile("root/cgi-bin/prog.sh", "#!/bin/sh\n", 0755);
    // The entry maps the URL before the '~' to the directory after it, giving the CGI directory a
    // second name. With the doubled slash and the "." segment below, that makes three spellings
    // that must all be refused.
    m_fixture.m_server.AddPathTableEntry("/scripts~" + m_fixture.Root() + "/cgi-bin");
    for (const char* pUrl : {"//cgi-bin", "/./cgi-bin", "/scripts"}) {
        SCOPED_TRACE(pUrl);
        const std::string answer = m_fixture.Get(pUrl);
        EXPECT_EQ(answer.substr(0, 23), "HTTP/1.0 404 Not found\n");
        EXPECT_EQ(answer.find("prog.sh"), std::string::npos);
    }
}

TEST_F(DirectoryIndex, ALinkSwappedMeanwhileListsNothingOutside) {
    AddFile("inside/shown.txt", 1);
    m_fixture.WriteFile("work/outside/secret.txt", "s");
    const std::string link = m_fixture.Root() + "/racedir";
    // The link starts out pointing inside, so requests made before the first swap also find a
    // listing.
    std::filesystem::create_symlink("inside", link);
    std::atomic<bool> bStop{false};
    // From here to the join no ASSERT may be used: leaving the test early would destroy a running
    // std::thread, which ends the process.
    std::thread swapper([&] {
        const std::string next = link + ".next";
        for (int i = 0; !bStop && i < 2000000; ++i) {
            std::error_code ec;
            // The link is made under a spare name, which has to be free, and then renamed over the
            // old one. A rename replaces its target in one step, so racedir exists at every
            // moment. The error_code forms keep a failure from throwing, which would end the
            // process from this thread.
            std::filesystem::remove(next, ec);
            std::filesystem::create_symlink(i % 2 ? "inside" : m_fixture.Path("work/outside"),
                                            next, ec);
            std::filesystem::rename(next, link, ec);
        }
    });
    int nListed = 0, nLeaked = 0;
    for (int i = 0; i < 1000 && nLeaked == 0; ++i) {
        const std::string answer = m_fixture.Get("/racedir");
        // Each comparison adds 0 or 1. The first leak ends the loop.
        nListed += answer.find("shown.txt") != std::string::npos;
        nLeaked += answer.find("secret.txt") != std::string::npos;
    }
    bStop = true;
    swapper.join();
    EXPECT_EQ(nLeaked, 0);
    // Without this the test would also pass if every request had been refused.
    EXPECT_GT(nListed, 0);
}
