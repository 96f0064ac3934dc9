// SPDX-License-Identifier: MIT
// The request reader and header parser, fed from strings, and the text of a
// client's address: no socket.
#include "Clock.h"
#include "PathOps.h"
#include "netlume/LineReader.h"
#include "netlume/RequestHeaders.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Every line GetLine returns until the end, with its result.
std::vector<std::pair<int, std::string>> Lines(const std::string& strInput, int nChunk,
                                               int nBuffer = 512) {
    // nChunk sets how the source splits its input into reads, so the same text can reach the
    // reader in different pieces.
    CStringSource source(strInput, nChunk);
    CLineReader reader(source);
    std::vector<std::pair<int, std::string>> lines;
    std::vector<char> buf(static_cast<size_t>(nBuffer));
    // The cap ends the helper even if the reader never reports the end of its stream; the
    // comparison then fails instead of the test hanging.
    for (int i = 0; i < 100; ++i) {
        const int r = reader.GetLine(buf.data(), nBuffer);
        // Stored before the result is looked at, so the text that came with the final 0 is part of
        // the list. That is how "GET /" without a line end shows up as {0, "GET /"}.
        lines.emplace_back(r, buf.data());
        if (!r)
            break;
    }
    return lines;
}

using LineList = std::vector<std::pair<int, std::string>>;

TEST(GetLine, EndingsAndCuts) {
    const std::string longLine(600, 'a');
    // The repeating alphabet makes the lost character visible. With a 512 byte buffer the first
    // piece ends at index 510 ('Q'), index 511 ('R') is dropped, and the next line begins at index
    // 512 ('S'). A run of equal letters would only show the lengths.
    std::string numbered;
    for (int i = 0; i < 600; ++i)
        numbered += static_cast<char>('A' + i % 26);
    struct Case {
        const char* name;
        std::string input;
        LineList expected;
    } cases[] = {
        {"line feed and CR LF read the same",
         "GET / HTTP/1.0\nHost: x\r\n\r\n",
         {{1, "GET / HTTP/1.0"}, {1, "Host: x"}, {1, ""}, {0, ""}}},
        {"stream ending inside a line", "GET /", {{0, "GET /"}}},
        {"stream ending after a carriage return", "ab\r", {{0, "ab"}}},
        {"empty stream", "", {{0, ""}}},
        // 511 characters come back, the 512th is lost, the rest follows.
        {"600 characters",
         numbered + "\n",
         {{1, numbered.substr(0, 511)}, {1, numbered.substr(512)}, {0, ""}}},
    };
    for (const Case& c : cases) {
        // Chunks of 1 put the CR and its LF in separate reads, 7 cuts lines at odd places, and
        // 4096 delivers each input at once. The lines must not depend on it.
        for (int chunk : {1, 7, 4096}) {
            EXPECT_EQ(Lines(c.input, chunk), c.expected) << c.name << ", chunk " << chunk;
        }
    }
}

TEST(GetLine, TinyBuffers) {
    // A buffer of one character holds only the terminator: every call returns
    // an empty line and consumes one character.
    EXPECT_EQ(Lines("ab\n", 4096, 1), (LineList{{1, ""}, {1, ""}, {1, ""}, {0, ""}}));
    // Two characters and the terminator fill the buffer, and 'c' is consumed and lost. The line
    // feed is then still unread, so the next call returns an empty line before the end is
    // reported.
    EXPECT_EQ(Lines("abc\n", 4096, 3), (LineList{{1, "ab"}, {1, ""}, {0, ""}}));
}

// A source that never ends and moves the clock a second per read: a client
// dribbling its header.
class CDribbleSource : public IByteSource {
public:
    explicit CDribbleSource(CFakeClock& clock) : m_clock(clock) {}
    // Gives one character per call and never a line feed, so a line can end only through the
    // deadline or a full buffer. The deadline test stops long before 512 characters.
    int Read(char* pBuffer, int, int nTimeoutMs) override {
        // The clock moves inside the read, as if the client had taken that second to send its
        // byte. No real time passes.
        m_clock.Advance(1000);
        // Kept so the test can see how long the reader was prepared to wait on its latest read.
        m_nLastTimeout = nTimeoutMs;
        ++m_nReads;
        pBuffer[0] = 'x';
        return 1;
    }
    CFakeClock& m_clock;
    int m_nReads = 0;
    int m_nLastTimeout = 0;
};

TEST(GetLine, DeadlineEndsADribblingHeader) {
    CFakeClock clock(1000000);
    CDribbleSource source(clock);
    // The timeout of a single read is far longer than the deadline set next, so the deadline has
    // to shorten it.
    CLineReader reader(source, 60000);
    reader.SetDeadline(&clock, 10000);
    char buf[512];
    EXPECT_EQ(reader.GetLine(buf, sizeof buf), 0);
    // Each read costs 1000 ms of the 10000 allowed, so the tenth uses up the rest. That read
    // starts with 1000 ms left, which is the most it may be told to wait.
    EXPECT_EQ(source.m_nReads, 10);
    EXPECT_LE(source.m_nLastTimeout, 1000); // no wait outlasts the deadline
    EXPECT_EQ(reader.GetLine(buf, sizeof buf), 0) << "stays ended";
}

TEST(RequestHeaders, WordsInTheirOrder) {
    // One object takes all the lines, so the checks also show that a header leaves the values of
    // the others alone. Names match in either case, as "USER-AGENT" and "accept" show.
    CRequestHeaders h;
    for (const char* line : {
             "Accept-Language: de",
             "Accept-Charset: utf-8",
             "Accept-Encoding: gzip",
             "Accept: text/html, image/gif,\timage/jpeg",
             "accept: */*",
             "Referer: http://a/b",
             "USER-AGENT: Mozilla/2.0 (X11)",
             "From:",
             "Pragma no-cache",
             "Content-Length: 12abc",
             "Content-type: application/x-www-form-urlencoded",
             "Connection: keep-alive",
             "Authorization:   Basic abc",
             "X-Unknown: ignored",
             "get /a?x=1&y=2 HTTP/1.0",
         })
        h.ParseLine(line);
    EXPECT_EQ(h.m_strAcceptLanguage, "de");
    EXPECT_EQ(h.m_strAcceptCharset, "utf-8");
    EXPECT_EQ(h.m_strAcceptEncoding, "gzip");
    // The second Accept line adds to the list of the first instead of replacing it, and the blank
    // or tab after a comma is not part of a type.
    EXPECT_EQ(h.m_acceptedTypes,
              (std::vector<std::string>{"text/html", "image/gif", "image/jpeg", "*/*"}));
    EXPECT_EQ(h.m_strReferer, "http://a/b");
    EXPECT_EQ(h.m_strUserAgent, "Mozilla/2.0 (X11)");
    // The product is the part of the agent text before the slash.
    EXPECT_EQ(h.m_strUserAgentProduct, "Mozilla");
    EXPECT_EQ(h.m_strFrom, "");
    EXPECT_EQ(h.m_strPragma, "") << "no colon gives the empty value";
    // The number ends at the first character that is not a digit, so "12abc" counts as 12.
    EXPECT_EQ(h.m_nContentLength, 12);
    EXPECT_EQ(h.m_strContentType, "application/x-www-form-urlencoded");
    EXPECT_EQ(h.m_bKeepAlive, 1);
    EXPECT_EQ(h.m_strAuthorization, "Basic abc");
    EXPECT_EQ(h.m_strRequestLine, "get /a?x=1&y=2 HTTP/1.0") << "the last request line counts";
    // The query runs from behind the question mark to the blank before the protocol, so "HTTP/1.0"
    // does not end up in it.
    EXPECT_EQ(h.m_strRequestLineQuery, "x=1&y=2");
}

TEST(RequestHeaders, MethodWordMustEndTheWord) {
    struct Case {
        const char* line;
        bool bRequestLine;
    };
    // Only a blank or the end of the line may follow the method. A hyphen, a further letter or a
    // tab makes the line something other than a request line, which keeps headers such as
    // "Postman-Token" from replacing the real one.
    const Case cases[] = {
        {"get /x", true},
        {"HEAD /x HTTP/1.0", true},
        {"POST", true},
        {"GET /again HTTP/1.0", true},
        {"Postman-Token: 1", false},
        {"Headers: x", false},
        {"Get-Info: y", false},
        {"GETTING: z", false},
        {"GET\t/x", false},
    };
    for (const Case& c : cases) {
        CRequestHeaders h;
        // A known request line goes in first, so a line that is not accepted shows by leaving this
        // one in place.
        h.ParseLine("GET /first HTTP/1.0");
        h.ParseLine(c.line);
        EXPECT_EQ(h.m_strRequestLine, c.bRequestLine ? c.line : "GET /first HTTP/1.0") << c.line;
    }
}

TEST(RequestHeaders, ContentLengthForms) {
    struct Case {
        const char* line;
        int expected;
    } cases[] = {
        {"Content-Length: 42", 42},
        {"Content-Length:", 0},
        {"Content-Length: -5", 0},
        {"Content-Length: abc", 0},
        {"Content-Length: 99999999999999999999", 0x7fffffff},
    };
    // A negative, empty or non-numeric length reads as 0. The twenty-digit value does not fit an
    // int and is held at the largest one, 2147483647, instead of wrapping round.
    for (const Case& c : cases) {
        CRequestHeaders h;
        h.ParseLine(c.line);
        EXPECT_EQ(h.m_nContentLength, c.expected) << c.line;
    }
}

TEST(RequestHeaders, ForwardedAddressIsTheLastHop) {
    struct Case {
        const char* name;
        std::vector<const char*> lines;
        const char* expected;
    } cases[] = {
        {"one address", {"X-Forwarded-For: 192.0.2.7"}, "192.0.2.7"},
        {"the last of a list", {"X-Forwarded-For: 10.0.0.1, 192.0.2.7 "}, "192.0.2.7"},
        {"the last of two lines",
         {"X-Forwarded-For: 10.0.0.1", "x-forwarded-for: 192.0.2.8"},
         "192.0.2.8"},
        {"an address with its port", {"X-Forwarded-For: 192.0.2.7:4711"}, "192.0.2.7"},
        {"IPv6, canonical", {"X-Forwarded-For: 2001:DB8:0::1"}, "2001:db8::1"},
        {"not an address", {"X-Forwarded-For: unknown"}, ""},
        {"nothing after the comma", {"X-Forwarded-For: 192.0.2.7,"}, ""},
        {"Forwarded", {"Forwarded: for=10.0.0.1, for=192.0.2.9;proto=https"}, "192.0.2.9"},
        {"Forwarded, IPv6 with a port",
         {"Forwarded: proto=https;for=\"[2001:db8::2]:4711\""},
         "2001:db8::2"},
        {"Forwarded, an obfuscated name", {"Forwarded: for=_hidden"}, ""},
        {"Forwarded wins over X-Forwarded-For",
         {"Forwarded: for=192.0.2.1", "X-Forwarded-For: 192.0.2.2"},
         "192.0.2.1"},
        {"another header that begins alike", {"X-Forwarded-Foreign: 192.0.2.7"}, ""},
    };
    for (const Case& c : cases) {
        // A new object per case, since an address from an earlier case would otherwise remain
        // where an empty one is expected.
        CRequestHeaders h;
        for (const char* line : c.lines)
            h.ParseLine(line);
        EXPECT_EQ(h.m_strForwardedFor, c.expected) << c.name;
    }
}

TEST(RequestHeaders, CookiesAndOriginForAHostsHandlers) {
    CRequestHeaders h;
    for (const char* line : {"Cookie: a=1; pictova_control=ab12 ", "cookie: b=2",
                             "Cookies-Elsewhere: c=3", "Origin:  http://127.0.0.1:8080 "})
        h.ParseLine(line);
    // Two Cookie lines are joined with "; " into one value, and the blank at the end of the first
    // is trimmed before joining. "Cookies-Elsewhere" adds nothing, because the whole header name
    // has to match.
    EXPECT_EQ(h.m_strCookie, "a=1; pictova_control=ab12; b=2");
    EXPECT_EQ(h.m_strOrigin, "http://127.0.0.1:8080");
}

TEST(RequestHeaders, IfModifiedSinceForms) {
    // The unknown-month case expects 786703777, which is 2592000 seconds or 30 days later: 6
    // December instead of 6 November. A result of 0 stands for no usable date.
    const time_t rfc1123 = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
    struct Case {
        const char* value;
        time_t expected;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 GMT", rfc1123},
        {"sun, 6 NOV 1994 08:49:37 GMT", rfc1123},
        {"Sun, 06 November 1994 08:49:37 GMT", rfc1123},
        {"Sun, 06 Xyz 1994 08:49:37 GMT", 786703777}, // unknown month counts as December
        {"Sunday, 06-Nov-94 08:49:37 GMT", 0},        // RFC 850
        {"Sun Nov  6 08:49:37 1994", 0},              // asctime
        {"Sun, 06 Nov 1994 08:49 GMT", 0},
        {"Sun, 06 Nov 1994 08:49:37", 0},
        {"Sun, 06 Nov 1994 08:49:37 GMTGMTGMTGMTGMTGMTGMT", 0},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CRequestHeaders::ParseIfModifiedSince(c.value), c.expected) << c.value;

    CRequestHeaders h;
    // The same object parses both lines, so the second check shows that the earlier date is
    // overwritten and not merely never set.
    h.ParseLine("If-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ(h.m_tIfModifiedSince, rfc1123);
    h.ParseLine("If-Modified-Since: garbage");
    EXPECT_EQ(h.m_tIfModifiedSince, 0) << "a malformed date clears the condition";
}

TEST(RequestHeaders, ReadStopsAtBlankLineAndLineCap) {
    {
        CStringSource source("GET /a HTTP/1.0\r\nReferer: r\r\n\r\nBODY");
        CLineReader reader(source);
        CRequestHeaders h;
        // Counts the request line and the Referer; the blank line that ends the header is consumed
        // but not counted.
        EXPECT_EQ(h.Read(reader), 2);
        EXPECT_EQ(h.m_strReferer, "r");
        char rest[8] = {};
        // Reading goes through the reader and not the source, because the reader may already have
        // taken body bytes into its buffer along with the header.
        EXPECT_EQ(reader.Read(rest, 4), 4);
        EXPECT_STREQ(rest, "BODY") << "the body stays unread for the gateway";
    }
    {
        // The flood has 10001 lines and no blank one, so only the cap can stop Read before the
        // input runs out. The request line came first and survives.
        std::string flood = "GET /a HTTP/1.0\n";
        for (int i = 0; i < 10000; ++i)
            flood += "X-Filler: 1\n";
        CStringSource source(flood);
        CLineReader reader(source);
        CRequestHeaders h;
        EXPECT_EQ(h.Read(reader), CRequestHeaders::kMaxLines);
        EXPECT_EQ(h.m_strRequestLine, "GET /a HTTP/1.0");
    }
}
} // namespace

// The client's address as the access log and programs see it: IPv4 dotted
// (also for an IPv4 client of a dual-stack socket), IPv6 in its short form.
TEST(PeerAddress, TextOfEachFamily) {
    const struct {
        int nFamily;
        const char* pAddress;
        const char* pText;
    } cases[] = {
        {AF_INET, "127.0.0.1", "127.0.0.1"},
        {AF_INET, "0.0.0.0", "0.0.0.0"},
        {AF_INET, "255.255.255.255", "255.255.255.255"},
        {AF_INET, "10.200.3.45", "10.200.3.45"},
        {AF_INET6, "::ffff:192.168.1.200", "192.168.1.200"},
        {AF_INET6, "::1", "::1"},
        {AF_INET6, "2001:db8::8:800:200c:417a", "2001:db8::8:800:200c:417a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pAddress);
        // Zeroed, so the fields not filled in below, such as the port, have a defined value.
        sockaddr_storage peer{};
        peer.ss_family = static_cast<sa_family_t>(c.nFamily);
        // The address lies at a different offset in each family's structure, so inet_pton needs
        // the pointer that fits the family.
        void* pWhere = c.nFamily == AF_INET
                           ? static_cast<void*>(&reinterpret_cast<sockaddr_in&>(peer).sin_addr)
                           : static_cast<void*>(&reinterpret_cast<sockaddr_in6&>(peer).sin6_addr);
        ASSERT_EQ(inet_pton(c.nFamily, c.pAddress, pWhere), 1);
        EXPECT_EQ(PeerAddressText(peer), c.pText);
    }
    // A zeroed storage has the family AF_UNSPEC, which has no address text.
    EXPECT_EQ(PeerAddressText(sockaddr_storage{}), "");
}
