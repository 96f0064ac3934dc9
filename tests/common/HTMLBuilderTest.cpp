// SPDX-License-Identifier: GPL-3.0-or-later
// CHTMLBuilder on both sinks: the exact lines it writes.
#include "HTMLBuilder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// Compares the text CHTMLBuilder writes, byte for byte, on its two sinks. For a file, Open comes
// first, the calls add lines, and the builder goes out of scope before the file is read back. For
// a connection, the builder gets one end of a socket pair and a function that supplies texts by
// number, and the test reads the other end.
std::string ReadFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// mkstemp writes the chosen name into the array, which is why it can't be a string literal. The
// file exists on return, and the caller removes it.
std::string TempPath() {
    char pattern[] = "/tmp/htmlbuilder-XXXXXX";
    const int fd = mkstemp(pattern);
    close(fd);
    return pattern;
}

std::string Loader(int id) {
    return id == 16029 ? "<HTML>\n<H1>Directory Index</H1>" : "";
}

TEST(HTMLBuilder, FileSinkLines) {
    const std::string path = TempPath();
    {
        CHTMLBuilder html;
        ASSERT_EQ(html.Open(path), 1);
        html.Title("Cam");
        html.Heading(1, "Live");
        // The arguments are border, spacing, padding, width and height; a width and height of 0
        // leave both attributes out.
        html.TableStart(1, 1, 4, 0, 0);
        html.TableStart(0, 2, 3, 320, 240);
        html.Cell("<IMG SRC=\"capture.jpg\">", 2, 2, 1, 1);
        // Alignment 7 has no word, so the attribute is written with an empty value; 4 gives TOP.
        html.Cell("x", 7, 4, 2, 3);
        html.NumberCell(42, 0, 5, 1, 1);
        EXPECT_EQ(html.WriteLine("</TABLE>"), 1);
    }
    EXPECT_EQ(ReadFile(path),
              "<TITLE>Cam</TITLE>\n"
              "<H1>Live</H1>\n"
              "\n<TABLE border=1 cellspacing=1 cellpadding=4 >\n\n"
              "\n<TABLE border=0 cellspacing=2 cellpadding=3 width=320 height=240 >\n\n"
              "<TD align=CENTER valign=CENTER colspan=1 rowspan=1>\n"
              "<IMG SRC=\"capture.jpg\">\n"
              "</TD>\n"
              "<TD align= valign=TOP colspan=2 rowspan=3>\nx\n</TD>\n"
              "<TD align=LEFT valign=BOTTOM colspan=1 rowspan=1>\n42\n</TD>\n"
              "</TABLE>\n");
    std::remove(path.c_str());
}

TEST(HTMLBuilder, OpenEmptiesAnExistingFileAndReportsFailure) {
    const std::string path = TempPath();
    std::ofstream(path) << "old content that must go";
    {
        CHTMLBuilder html;
        ASSERT_EQ(html.Open(path), 1);
        html.WriteLine("new");
    }
    EXPECT_EQ(ReadFile(path), "new\n");
    std::remove(path.c_str());
    CHTMLBuilder html;
    EXPECT_EQ(html.Open("/nonexistent-dir/x.html"), 0);
}

TEST(HTMLBuilder, AlignmentWords) {
    // The position in the array is the alignment number. Both 1 and 2 mean CENTER, and numbers
    // outside 0 to 5 give an empty word.
    const char* expected[] = {"LEFT", "CENTER", "CENTER", "RIGHT", "TOP", "BOTTOM", ""};
    for (int i = 0; i < 7; ++i)
        EXPECT_STREQ(CHTMLBuilder::AlignWord(i), expected[i]) << i;
    EXPECT_STREQ(CHTMLBuilder::AlignWord(-1), "");
}

TEST(HTMLBuilder, ConnectionSink) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    CHTMLBuilder html(pair[0], &Loader);
    EXPECT_EQ(html.WriteLine("<HR>"), 5);
    // The result counts the added newline: the text has 31 characters, so 32 are sent.
    EXPECT_EQ(html.WriteStringLine(16029), 32);
    char buf[256] = {};
    // 5 + 32 = 37 bytes. MSG_WAITALL is needed because a stream socket may hand them over in
    // pieces.
    ASSERT_EQ(recv(pair[1], buf, 37, MSG_WAITALL), 37);
    EXPECT_EQ(std::string(buf, 37), "<HR>\n<HTML>\n<H1>Directory Index</H1>\n");

    // A failing send gives -1, and the next call simply tries again.
    close(pair[1]);
    // Getting -1 here also requires that the broken connection does not end the process through
    // SIGPIPE.
    EXPECT_EQ(html.WriteLine("lost"), -1);
    EXPECT_EQ(html.WriteLine("lost again"), -1);
    close(pair[0]);
    // The number in pair[0] is no longer an open descriptor. Opening anything between the close
    // and this line could reuse it and spoil the check.
    CHTMLBuilder closed(pair[0]);
    EXPECT_EQ(closed.WriteLine("x"), -1) << "setting the time-out fails on a closed socket";
}
} // namespace
