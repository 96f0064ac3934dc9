// SPDX-License-Identifier: MIT
// Requests over real loopback sockets and the exact bytes of their answers.
#include "AnswerCache.h"
#include "Clock.h"
#include "LoopbackServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
// Touch stamps this time on the documents, which makes the Last-Modified line in FileAnswer
// predictable.
constexpr time_t kFileTime = 784111777; // Sun, 06 Nov 1994 08:49:37 GMT
// The fake clock starts here and stands still unless a test moves it, so dates in generated
// answers can be compared as fixed text.
constexpr time_t kNow = 1766074000;     // Thu, 18 Dec 2025 16:06:40 GMT

const std::string kNotFound =
    "HTTP/1.0 404 Not found\nMIME-Version: 1.0\nContent-type: text/html\n\n"
    "<H1>404 Not Found</H1>\n<H2>The requested URL (document) was not found</H2>\n<HR>\n<P>\n"
    "Pelta Web Server for Windows 95 Version 1.0\n\n";
// Header of pages the server makes itself: Last-Modified is the clock's time, not a file's, and
// there is no Content-Length. It is also the complete answer to some HEAD requests.
const std::string kTypeHeader = "HTTP/1.0 200 OK\nMIME-Version: 1.0\n"
                                "Last-Modified: Thu, 18 Dec 2025 16:06:40 GMT\n"
                                "Server: Pelta/1.0\nContent-type: text/html\n\n";
// The refusal keeps the 200 status line of kTypeHeader; the 403 stands only in the page text.
// kTypeHeader must be defined above, as strings in one source file are initialized in order.
const std::string kRefusal =
    kTypeHeader +
    "<H1>403 Forbidden</H1>\n<H2>The requested URL (document) was not found</H2>\n<P>\n"
    "This server does not permit URLs containing the characters '..' (don't try to break "
    "in).\n<HR>\n<P>\nVundo WEB Server\n";
// The whole answer is this one line, with no blank line and no body after it.
const std::string k599 = "HTTP/1.0 599 Unrecognized method request\n";

// The header and body expected for a document stamped by Touch. Content-Length is the size of the
// body even when bHead leaves the body out: "docs\n" gives 5 either way.
std::string FileAnswer(const std::string& strType, const std::string& strBody, bool bHead = false) {
    return "HTTP/1.0 200 OK\nMIME-Version: 1.0\nLast-Modified: Sun, 06 Nov 1994 08:49:37 GMT\n"
           "Server: Pelta/1.0\nContent-type: " +
           strType + "\nContent-Length: " + std::to_string(strBody.size()) + "\n\n" +
           (bHead ? "" : strBody);
}

// The Date line spells out the weekday and shortens the year, unlike Last-Modified in FileAnswer;
// both forms are compared exactly.
std::string Redirect(const std::string& strLocation) {
    return "HTTP/1.0 302 Found\nMIME-Version: 1.0\nServer: Pelta/1.0\n"
           "Date: Thursday, 18-Dec-25 16:06:40 GMT\nLocation: " +
           strLocation + "\n\n";
}

// Records the status window receives.
class CRecorder : public IStatusWindow {
public:
    // The server calls this from its own threads while the test reads the records, hence the lock.
    // The record is copied, so nothing here depends on how long pInfo stays valid.
    long OnMessage(unsigned int nMessage, uintptr_t wParam, const CInformation* pInfo) override {
        std::lock_guard lock(m_mutex);
        EXPECT_EQ(nMessage, WM_SERVER_INFO);
        EXPECT_EQ(wParam, 0u);
        // Changes of the connection count are left out, because they would mix with the answers'
        // records that the tests count and index.
        if (pInfo->m_nType != INFO_CONNECTIONS)
            m_records.push_back(*pInfo);
        return 0;
    }
    // Hands over the records and leaves the list empty in one step under the lock, so a later call
    // returns only what arrived since.
    std::vector<CInformation> Take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_records, {});
    }

private:
    std::mutex m_mutex;
    std::vector<CInformation> m_records;
};

class WireTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [name, body] : std::vector<std::pair<std::string, std::string>>{
                 {"root/index.html", "<P>home</P>\n"},
                 {"root/docs/index.html", "docs\n"},
                 {"root/docs/b.jpg", "JPEGDATA"},
                 {"root/docs/a.JPG", "JPEGDATA"},
                 {"root/docs/pic.png", "PNGDATA"},
                 {"root/docs/README", "plain"},
                 {"root/pics2/a.jpg", "root pics2"},
                 {"root/empty/.keep", ""},
                 {"photos/a.jpg", "alias photo"},
                 {"outside/secret.txt", "secret"},
                 {"work/404.html", "<P>custom</P>"},
             })
            Touch(m_srv.WriteFile(name, body));
        // The file served only to have its directory made; without it root/empty is a directory
        // with no default document.
        std::filesystem::remove(m_srv.Path("root/empty/.keep"));
        // The links cover a file outside the root, a file inside it reached by a relative target,
        // and a whole directory outside it.
        symlink(m_srv.Path("outside/secret.txt").c_str(), m_srv.Path("root/leak.txt").c_str());
        symlink("index.html", m_srv.Path("root/same.html").c_str());
        symlink(m_srv.Path("outside").c_str(), m_srv.Path("root/outdir").c_str());
        // Opening a FIFO for reading normally blocks until a writer comes, so a server that
        // treated it as a document could hang on it.
        mkfifo(m_srv.Path("root/fifo").c_str(), 0644);
        m_srv.m_server.SetClock(&m_clock);
        m_srv.m_server.SetDefaultFiles("index.html");
        m_srv.m_server.SetStatusInfoWnd(&m_recorder);
        ASSERT_TRUE(m_srv.Start());
        // Drops what was recorded during the start, so that a test finds only the records of its
        // own requests.
        m_recorder.Take();
    }

    static void Touch(const std::string& strPath) {
        // Sets the access and modification times. The change time cannot be set this way: the
        // kernel moves it to the present, which KeptAnswersFollowTheirFiles relies on.
        const timespec times[2] = {{kFileTime, 0}, {kFileTime, 0}};
        utimensat(AT_FDCWD, strPath.c_str(), times, 0);
    }

    std::string Port() const { return std::to_string(m_srv.Port()); }

    // The clock and the recorder are declared before the server because it holds their addresses;
    // members are destroyed in reverse order, so the server goes first.
    CFakeClock m_clock{kNow};
    CRecorder m_recorder;
    CLoopbackServer m_srv;
};

TEST_F(WireTest, RequestsAndTheirAnswers) {
    // A row is one connection: the raw bytes sent and the complete answer expected. The table is
    // built at run time because the redirects contain the port. The row with a zero byte in its
    // URL passes its length, 33, since a plain literal would end at that byte after 15 characters.
    // The two rows with a parsed date show the boundary: an equal time gives 304, one second
    // earlier gives the file.
    struct Case {
        const char* name;
        std::string request;
        std::string answer;
    } cases[] = {
        {"file", "GET /index.html HTTP/1.0\r\n\r\n", FileAnswer("text/html", "<P>home</P>\n")},
        {"HEAD gets the header only", "HEAD /index.html HTTP/1.0\r\n\r\n",
         FileAnswer("text/html", "<P>home</P>\n", true)},
        {"method in lower case", "get /index.html HTTP/1.0\n\n",
         FileAnswer("text/html", "<P>home</P>\n")},
        {"request line without version", "GET /index.html\r\n\r\n",
         FileAnswer("text/html", "<P>home</P>\n")},
        {"root redirects to its default document", "GET / HTTP/1.0\r\n\r\n",
         Redirect("http://localhost:" + Port() + "/index.html")},
        {"directory without slash redirects", "GET /docs HTTP/1.0\r\n\r\n",
         Redirect("http://localhost:" + Port() + "/docs/index.html")},
        {"directory with slash serves its default document", "GET /docs/ HTTP/1.0\r\n\r\n",
         FileAnswer("text/html", "docs\n")},
        {"directory without default document, with slash", "GET /empty/ HTTP/1.0\r\n\r\n",
         kNotFound},
        {"HEAD of a directory without default document", "HEAD /empty HTTP/1.0\r\n\r\n",
         kTypeHeader},
        {"missing file", "GET /nope.html HTTP/1.0\r\n\r\n", kNotFound},
        {"304 on equal time",
         "GET /index.html HTTP/1.0\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:37 GMT\r\n\r\n",
         "HTTP/1.0 304 Not Modified\n\n"},
        {"200 when changed since",
         "GET /index.html HTTP/1.0\r\nIf-Modified-Since: Sun, 06 Nov 1994 08:49:36 GMT\r\n\r\n",
         FileAnswer("text/html", "<P>home</P>\n")},
        {"RFC 850 date is ignored",
         "GET /index.html HTTP/1.0\r\nIf-Modified-Since: Sunday, 06-Nov-94 08:49:37 GMT\r\n\r\n",
         FileAnswer("text/html", "<P>home</P>\n")},
        {"Keep-Alive is still one request",
         "GET /index.html HTTP/1.0\r\nConnection: Keep-Alive\r\n\r\n",
         FileAnswer("text/html", "<P>home</P>\n")},
        {"unknown method", "PUT /x HTTP/1.0\r\n\r\n", k599},
        {"no request line", "Referer: x\r\n\r\n", k599},
        {"nothing at all", "", k599},
        {"binary garbage", std::string("\x00\xff\xfe\r\n\x01\x02\n\n", 10), k599},
        {"'..' in a component", "GET /docs/../index.html HTTP/1.0\r\n\r\n", kRefusal},
        {"'..' at the start", "GET ../etc/passwd HTTP/1.0\r\n\r\n", kRefusal},
        {"'..' in the query", "GET /index.html?a=.. HTTP/1.0\r\n\r\n", kRefusal},
        {"'..' with HEAD", "HEAD /.. HTTP/1.0\r\n\r\n", kTypeHeader},
        {"'..' with POST", "POST /cgi-bin/../x HTTP/1.0\r\n\r\n", kRefusal},
        {"encoded dots are only characters", "GET /%2e%2e/outside/secret.txt HTTP/1.0\r\n\r\n",
         kNotFound},
        {"absolute path stays below the root", "GET //etc/passwd HTTP/1.0\r\n\r\n", kNotFound},
        {"symbolic link out of the root", "GET /leak.txt HTTP/1.0\r\n\r\n", kNotFound},
        {"directory link out of the root", "GET /outdir/secret.txt HTTP/1.0\r\n\r\n", kNotFound},
        {"symbolic link inside the root", "GET /same.html HTTP/1.0\r\n\r\n",
         FileAnswer("text/html", "<P>home</P>\n")},
        {"a FIFO is not a document", "GET /fifo HTTP/1.0\r\n\r\n", kNotFound},
        {"~status/ is a file request", "GET /~status/ HTTP/1.0\r\n\r\n", kNotFound},
        {"CGI directory name compares with case", "GET /CGI-BIN/x.exe HTTP/1.0\r\n\r\n", kNotFound},
        {"GET of a CGI program sends nothing", "GET /cgi-bin/prog.exe?a=1 HTTP/1.0\r\n\r\n", ""},
        {"a zero byte in the URL", std::string("GET /index.html\0.txt HTTP/1.0\r\n\r\n", 33),
         kNotFound},
        {"header names beginning with method words",
         "GET /index.html HTTP/1.0\r\nPostman-Token: 1\r\nHeaders: x\r\nGet-Info: y\r\n\r\n",
         FileAnswer("text/html", "<P>home</P>\n")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_srv.Exchange(c.request), c.answer) << c.name;
}

TEST_F(WireTest, RecordsOfTheAnswers) {
    // Each answer's record is made after its client has it all: one
    // conversation ends before the next begins, so the records keep order.
    for (const char* pPath : {"/docs/", "/docs/b.jpg", "/nope.html", "/cgi-bin/prog.exe?a=1",
                              "/cgi-win/imagemap/map1?3,4"}) {
        m_srv.Get(pPath);
        ASSERT_TRUE(m_srv.Settle()) << pPath;
    }
    const auto records = m_recorder.Take();
    // Must stop the test on a wrong count, since the checks below index the five records directly.
    ASSERT_EQ(records.size(), 5u);
    // A default document is recorded by its bare name, a file asked for by name with its full
    // path, and a missing one by its URL. The size of 5 is the body "docs\n" without the header.
    EXPECT_EQ(records[0].m_nType, INFO_FILE_SENT);
    EXPECT_EQ(records[0].m_strPath, "index.html") << "the default document's name";
    EXPECT_EQ(records[0].m_nFileKind, 0);
    EXPECT_EQ(records[0].m_nSize, 5);
    EXPECT_EQ(records[1].m_nType, INFO_FILE_SENT);
    EXPECT_EQ(records[1].m_strPath, m_srv.Root() + "/docs/b.jpg");
    EXPECT_EQ(records[1].m_nFileKind, 2);
    EXPECT_EQ(records[2].m_nType, INFO_NOT_FOUND);
    EXPECT_EQ(records[2].m_strPath, "/nope.html");
    // The URL /cgi-bin/prog.exe?a=1 is split at the question mark into program and query, and the
    // record is made even though the client is sent nothing.
    EXPECT_EQ(records[3].m_nType, INFO_CGI_REQUEST);
    EXPECT_EQ(records[3].m_strProgram, "prog.exe");
    EXPECT_EQ(records[3].m_strQuery, "a=1");
    EXPECT_EQ(records[4].m_nType, INFO_IMAGEMAP);
    EXPECT_EQ(records[4].m_strProgram, "imagemap");
}

TEST_F(WireTest, StatusPageIsRoutedWithItsRefresh) {
    const std::string answer = m_srv.Get("/~STATUS?30");
    // rfind with position 0 can match only at the very start, so this tests how the answer begins.
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("Content-type: text/html\n"), std::string::npos);
}

TEST_F(WireTest, HeadGetsTheHeaderOfEveryAnswerAndNoBody) {
    // Cuts after the first blank line and keeps both of its line feeds. An answer without a blank
    // line comes back whole.
    const auto headerOf = [](const std::string& strAnswer) {
        const size_t end = strAnswer.find("\n\n");
        return end == std::string::npos ? strAnswer : strAnswer.substr(0, end + 2);
    };
    // The URLs are run with the built-in 404 page and with a custom one, as the two take their
    // bodies from different places.
    for (const bool bFile404 : {false, true}) {
        m_srv.m_server.SetUseFile404(bFile404);
        m_srv.m_server.SetFile404(m_srv.Path("work/404.html"));
        for (const char* pUrl : {"/nope.html", "/~status", "/~status?30", "/..",
                                 "/cgi-bin/imagemap/nomap?1,2", "/cgi-bin/imagemap/nomap"}) {
            SCOPED_TRACE(std::string(pUrl) + (bFile404 ? " with a 404 file" : ""));
            // The GET answer supplies the expectation for HEAD, so no header is spelled out here.
            // This works because the fake clock stands still between the two requests and their
            // dates are equal.
            const std::string get =
                m_srv.Exchange(std::string("GET ") + pUrl + " HTTP/1.0\r\n\r\n");
            ASSERT_NE(get.find("\n\n"), std::string::npos) << get;
            EXPECT_GT(get.size(), headerOf(get).size()) << "the GET answer has a body";
            EXPECT_EQ(m_srv.Exchange(std::string("HEAD ") + pUrl + " HTTP/1.0\r\n\r\n"),
                      headerOf(get));
        }
    }
}

TEST_F(WireTest, RedirectLocationFollowsTheHostHeader) {
    // Without a usable Host header the location is built from name and port: an empty name becomes
    // localhost, and port 80 is left out while 8080 is written. A well-formed Host value replaces
    // both, letter case and explicit port included, so "CAM-1.Lan:80" keeps its ":80".
    struct Case {
        int port;
        const char* name;
        const char* host; // nullptr: no Host header
        std::string location;
    } cases[] = {
        {8080, "", nullptr, "http://localhost:8080/index.html"},
        {80, "", nullptr, "http://localhost/index.html"},
        {80, "cam.example", nullptr, "http://cam.example/index.html"},
        // The host exactly as the client named it: without a port it came
        // on port 80, whatever port a router forwarded that to.
        {8080, "127.0.0.1", "cam.lan", "http://cam.lan/index.html"},
        {80, "127.0.0.1", "cam.lan", "http://cam.lan/index.html"},
        {8080, "127.0.0.1", "cam.lan:9000", "http://cam.lan:9000/index.html"},
        {8080, "127.0.0.1", "CAM-1.Lan:80", "http://CAM-1.Lan:80/index.html"},
        {8080, "", "192.168.1.20:8080", "http://192.168.1.20:8080/index.html"},
        {8080, "", "[fe80::1]:8080", "http://[fe80::1]:8080/index.html"},
        {8080, "", "[::1]", "http://[::1]/index.html"},
        // Anything else is ignored.
        {8080, "cam.example", "", "http://cam.example:8080/index.html"},
        {8080, "cam.example", "evil.example/x", "http://cam.example:8080/index.html"},
        {8080, "cam.example", "a b", "http://cam.example:8080/index.html"},
        {8080, "cam.example", "cam.lan:", "http://cam.example:8080/index.html"},
        {8080, "cam.example", "cam.lan:99999", "http://cam.example:8080/index.html"},
        {8080, "cam.example", "cam.lan:80x", "http://cam.example:8080/index.html"},
        {8080, "cam.example", "[zz::1]:80", "http://cam.example:8080/index.html"},
        {8080, "cam.example", "fe80::1", "http://cam.example:8080/index.html"},
        {8080, "cam.example", "user@cam.lan", "http://cam.example:8080/index.html"},
        {8080, "cam.example", "-cam.lan", "http://cam.example:8080/index.html"},
        {8080, "cam.example", "cam..lan", "http://cam.example:8080/index.html"},
    };
    // SetPort changes the number that redirects mention while the open listener stays where it is.
    // The real port is remembered here and put back after the loop.
    const int listening = m_srv.Port();
    for (const Case& c : cases) {
        m_srv.m_server.SetPort(c.port); // read by redirects at once
        m_srv.m_server.m_strServerName = c.name;
        // A null host leaves the header out altogether, whereas an empty string sends "Host: "
        // with no value; the two are separate cases.
        const std::string host = c.host ? std::string("Host: ") + c.host + "\r\n" : "";
        EXPECT_EQ(m_srv.Exchange("GET / HTTP/1.0\r\n" + host + "\r\n"), Redirect(c.location))
            << c.port << " " << c.name << " " << (c.host ? c.host : "(none)");
    }
    m_srv.m_server.SetPort(listening);
}

TEST_F(WireTest, Custom404File) {
    m_srv.m_server.SetUseFile404(1);
    m_srv.m_server.SetFile404(m_srv.Path("work/404.html"));
    const std::string head =
        "HTTP/1.0 404 Not found\nMIME-Version: 1.0\nContent-type: text/html\n\n";
    // The server adds a line feed after the file's contents. The file is set while the server runs
    // and counts from the next request.
    EXPECT_EQ(m_srv.Get("/nope"), head + "<P>custom</P>\n");
    m_srv.m_server.SetFile404(m_srv.Path("work/missing.html"));
    EXPECT_EQ(m_srv.Get("/nope"), head + "\n") << "headers and the final line feed only";
}

TEST_F(WireTest, MimeTypes) {
    // Extensions are compared with their case, so a.JPG is not taken for a jpg. An unknown
    // extension, or none, gives application/octet-stream.
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/docs/b.jpg", "image/jpeg"},
        {"/docs/a.JPG", "application/octet-stream"},
        {"/docs/pic.png", "application/octet-stream"},
        {"/docs/README", "application/octet-stream"},
    };
    for (const Case& c : cases)
        EXPECT_NE(m_srv.Get(c.path).find(std::string("\nContent-type: ") + c.type + "\n"),
                  std::string::npos)
            << c.path;

    m_srv.m_server.AddMIMEType("png", "image/png");
    EXPECT_NE(m_srv.Get("/docs/pic.png").find("\nContent-type: image/png\n"), std::string::npos);
    // The defaults are a table of their own: png, added to the running server just above, is not
    // among them.
    std::map<std::string, std::string> defaults;
    EXPECT_EQ(m_srv.m_server.GetDefaultMIMETypes(defaults), 70u);
    EXPECT_EQ(defaults.count("png"), 0u);
    // With the table cleared even html has no entry left and falls back to the general type.
    m_srv.m_server.ClearMIMETable();
    EXPECT_NE(m_srv.Get("/index.html").find("\nContent-type: application/octet-stream\n"),
              std::string::npos);
}

TEST_F(WireTest, AliasesAndTheCache) {
    CNetlume& s = m_srv.m_server;
    // An entry is the URL prefix, a tilde and the directory. The prefix matches whole path
    // components: /pics/a.jpg goes to the photos, while /pics2/a.jpg stays below the document
    // root.
    s.AddPathTableEntry("/pics~" + m_srv.Path("photos"));
    EXPECT_EQ(BodyOf(m_srv.Get("/pics/a.jpg")), "alias photo");
    EXPECT_EQ(BodyOf(m_srv.Get("/pics2/a.jpg")), "root pics2");
    EXPECT_EQ(s.GetPathTablePtr()->Resolve("/pics/a.jpg").strFullPath,
              m_srv.Path("photos") + "/a.jpg");

    // Cached URLs keep their target when the root changes, until cleared.
    EXPECT_EQ(BodyOf(m_srv.Get("/docs/index.html")), "docs\n");
    // The same URL exists under both roots with different text, so the body tells which root
    // answered.
    std::filesystem::create_directories(m_srv.Path("root2/docs"));
    m_srv.WriteFile("root2/docs/index.html", "second\n");
    s.SetDocumentRoot(m_srv.Path("root2"));
    EXPECT_EQ(BodyOf(m_srv.Get("/docs/index.html")), "docs\n");
    s.SetUsePathCache(0);
    EXPECT_EQ(BodyOf(m_srv.Get("/docs/index.html")), "second\n");

    // With no root entry nothing is served.
    s.ClearPathTable();
    EXPECT_EQ(m_srv.Get("/index.html"), kNotFound);

    // Without aliases the root is joined with the URL: "/" is the default
    // document itself.
    s.SetDocumentRoot(m_srv.Root());
    // With aliases on, "/" was answered by a redirect; now it gives the document at once.
    // /pics/a.jpg is not found because the root has no such directory.
    s.SetUseAliases(0);
    EXPECT_EQ(m_srv.Get("/"), FileAnswer("text/html", "<P>home</P>\n"));
    EXPECT_EQ(m_srv.Get("/pics/a.jpg"), kNotFound);
}

// Small files are answered from memory once they have not changed for two
// seconds; every change is seen at the next request, whatever it leaves of
// the size and the times.
TEST_F(WireTest, KeptAnswersFollowTheirFiles) {
    // Each case has its own way of replacing the file. The lambdas capture nothing, so they
    // convert to plain function pointers, and these can be compared further down.
    struct SCase {
        const char* pName;
        const char* pType;
        std::string strAfter;
        void (*change)(CLoopbackServer& srv, const std::string& strName,
                       const std::string& strAfter);
    };
    // Writes the new contents and puts the old modification time back, so size and date may look
    // as they did before.
    auto rewrite = [](CLoopbackServer& srv, const std::string& strName,
                      const std::string& strAfter) {
        Touch(srv.WriteFile("root/" + strName, strAfter));
    };
    const SCase cases[] = {
        {"same-size.html", "text/html", "AFTER!",
         [](CLoopbackServer& srv, const std::string& strName, const std::string& strAfter) {
             // Same size, a new modification time.
             const std::string path = srv.WriteFile("root/" + strName, strAfter);
             const timespec times[2] = {{kFileTime + 60, 0}, {kFileTime + 60, 0}};
             utimensat(AT_FDCWD, path.c_str(), times, 0);
         }},
        // Same size and the old modification time put back: only the change
        // time tells.
        {"same-times.html", "text/html", "AFTER!", rewrite},
        {"new-size.jpg", "image/jpeg", "a longer body than before", rewrite},
        {"renamed.txt", "text/plain", "RENAME",
         [](CLoopbackServer& srv, const std::string& strName, const std::string& strAfter) {
             // The file is written and stamped outside the root, then renamed over the old one.
             // Size and modification time are equal, as "RENAME" is as long as "BEFORE", but it is
             // a different file.
             const std::string tmp = srv.WriteFile("work/" + strName, strAfter);
             Touch(tmp);
             std::filesystem::rename(tmp, srv.Path("root/" + strName));
         }},
    };
    CAnswerCache& answers = m_srv.m_server.GetPathTablePtr()->Answers();
    // The test checks growth from this number, so answers kept earlier do not matter.
    const size_t nBefore = answers.Entries();
    for (const SCase& c : cases)
        Touch(m_srv.WriteFile(std::string("root/") + c.pName, "BEFORE"));
    // Belongs to the escape check below and is not requested before the entries are counted, so it
    // does not enter that count.
    Touch(m_srv.WriteFile("root/escape.html", "BEFORE"));
    // Written just now: answered, but not kept.
    for (const SCase& c : cases)
        EXPECT_EQ(m_srv.Get(std::string("/") + c.pName), FileAnswer(c.pType, "BEFORE"));
    // An answer is kept after its client has it: count once the
    // conversations have ended.
    ASSERT_TRUE(m_srv.Settle());
    // The files carry a modification time from 1994 and are still not kept, so that time alone
    // does not make a file count as old.
    EXPECT_EQ(answers.Entries(), nBefore);

    // This has to be a real wait: the fake clock does not move here, yet the files become old
    // enough to keep.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    // The first round lets the answers be kept, the second asks for them again; both must look
    // exactly like answers read from disk.
    for (int round = 0; round < 2; ++round)
        for (const SCase& c : cases)
            EXPECT_EQ(m_srv.Get(std::string("/") + c.pName), FileAnswer(c.pType, "BEFORE"));
    ASSERT_TRUE(m_srv.Settle());
    EXPECT_EQ(answers.Entries(), nBefore + std::size(cases));

    // A kept path that now leads out of the root is refused all the same.
    EXPECT_EQ(BodyOf(m_srv.Get("/escape.html")), "BEFORE");
    EXPECT_EQ(BodyOf(m_srv.Get("/escape.html")), "BEFORE");
    // The name stays the same but now links to a file outside the root, so an answer kept for the
    // path must not be used for it.
    std::filesystem::remove(m_srv.Path("root/escape.html"));
    symlink(m_srv.Path("outside/secret.txt").c_str(), m_srv.Path("root/escape.html").c_str());
    EXPECT_EQ(m_srv.Get("/escape.html"), kNotFound);

    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pName);
        c.change(m_srv, c.pName, c.strAfter);
        std::string expected = FileAnswer(c.pType, c.strAfter);
        // The first case moved its modification time on by 60 seconds, so 08:49:37 becomes
        // 08:50:37 in Last-Modified. Its function is used by no other case, which makes the
        // pointer a fit mark for it.
        if (c.change == cases[0].change) // a minute later
            expected.replace(expected.find("08:49:37"), 8, "08:50:37");
        EXPECT_EQ(m_srv.Get(std::string("/") + c.pName), expected);
        // Changed within the last two seconds: changed again at once, with
        // the same size and times, it is not answered from memory either.
        rewrite(m_srv, c.pName, std::string(c.strAfter.size(), 'z'));
        EXPECT_EQ(BodyOf(m_srv.Get(std::string("/") + c.pName)),
                  std::string(c.strAfter.size(), 'z'));
    }
}

TEST_F(WireTest, ReplacedRootDirectoryIsFollowed) {
    EXPECT_EQ(BodyOf(m_srv.Get("/index.html")), "<P>home</P>\n");
    // The renamed directory still exists with its old contents, so a server that held on to it
    // would go on answering with the old home page.
    std::filesystem::rename(m_srv.Root(), m_srv.Path("old-root"));
    m_srv.WriteFile("root/index.html", "new home\n");
    // The replaced root is asked for only after the fake clock has moved on 1000 ms; the test
    // makes no demand on a request before that.
    m_clock.Advance(1000);
    EXPECT_EQ(BodyOf(m_srv.Get("/index.html")), "new home\n");
}

TEST_F(WireTest, UnreadableFileGetsHeaderOnly) {
    // Permission bits do not stop root, so the file could not be made unreadable for that user.
    if (geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    const std::string path = m_srv.WriteFile("root/locked.txt", "locked", 0000);
    Touch(path);
    // The header still states the length, 6 for "locked": a file's size can be learned without
    // permission to read it. The body is missing.
    EXPECT_EQ(m_srv.Get("/locked.txt"), FileAnswer("text/plain", "locked", true));
}

TEST_F(WireTest, HostileClientsDoNotStopTheServer) {
    const std::string ok = FileAnswer("text/html", "<P>home</P>\n");
    // A 100 KB header line: cut into 511-character lines and ignored.
    EXPECT_EQ(m_srv.Exchange("GET /index.html HTTP/1.0\r\nX-Long: " + std::string(100000, 'a') +
                             "\r\n\r\n"),
              ok);
    // 10,000 header lines: reading stops at the cap and the request is answered.
    std::string many = "GET /index.html HTTP/1.0\r\n";
    for (int i = 0; i < 10000; ++i)
        many += "X-Filler: 1\r\n";
    // Compares only the front of the answer, as long as the expected one.
    EXPECT_EQ(m_srv.Exchange(many + "\r\n").substr(0, ok.size()), ok);
    // A client that goes away in the middle of a large answer.
    m_srv.WriteFile("root/big.bin", std::string(8 << 20, 'b'));
    // Receiving up to 1000 bytes first makes sure that the 8 MiB answer has begun. Closing then
    // breaks the connection under the server's sending, and five rounds would show a thread or
    // connection left behind.
    for (int i = 0; i < 5; ++i) {
        const int fd = m_srv.Connect();
        const std::string req = "GET /big.bin HTTP/1.0\r\n\r\n";
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        char buf[1000];
        recv(fd, buf, sizeof buf, 0);
        close(fd);
    }
    EXPECT_EQ(m_srv.Get("/index.html"), ok);
    // The count must fall back to 0, which shows that the broken connections were given up as
    // well.
    EXPECT_TRUE(WaitForConnections(m_srv.m_server, 0));
}

// A clock that moves a second whenever it is read: a header deadline passes
// after a few reads, whatever the real time.
class CSteppingClock : public CFakeClock {
public:
    using CFakeClock::CFakeClock;
    // Steps before it reads, so two calls differ by at least 1000 ms. A timeout of 5000 ms
    // therefore runs out after a handful of reads.
    uint32_t GetTickCount() override {
        Advance(1000);
        return CFakeClock::GetTickCount();
    }
};

TEST(HeaderDeadline, DribblingClientIsAnsweredWithWhatArrived) {
    CSteppingClock clock(kNow);
    CLoopbackServer srv;
    srv.WriteFile("root/index.html", "x");
    srv.m_server.SetClock(&clock);
    srv.m_server.SetHeaderTimeout(5000);
    ASSERT_TRUE(srv.Start());
    const int fd = srv.Connect();
    ASSERT_GE(fd, 0);
    // The request line is complete but the blank line that would end the header is not sent, so
    // the server keeps reading until its deadline.
    const std::string line = "GET /index.html HTTP/1.0\r\n";
    send(fd, line.data(), line.size(), MSG_NOSIGNAL);
    // Dribble a header byte by byte until the server answers (bounded).
    std::string answer;
    // At most 200 rounds of 20 ms, about 4 s. MSG_DONTWAIT lets the loop go on dribbling while no
    // answer is there, and MSG_NOSIGNAL covers a server that has already closed.
    for (int i = 0; i < 200 && answer.empty(); ++i) {
        send(fd, "X", 1, MSG_NOSIGNAL);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        char buf[4096];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0)
            answer.assign(buf, static_cast<size_t>(n));
    }
    close(fd);
    // The request line arrived in time, so the answer is the page with status 200 and not an
    // error.
    EXPECT_EQ(answer.rfind("HTTP/1.0 200 OK\n", 0), 0u) << answer;
}
} // namespace

TEST_F(WireTest, PathHandlerAnswersItsPathOnly) {
    // Atomic because the handler runs on the server's side while the test reads the count. The
    // handler refers to this local and is removed before the test ends.
    std::atomic<int> calls{0};
    m_srv.m_server.SetPathHandler("/live", [&](CWEBSocket& connection,
                                               const SHandlerRequest& request) {
        ++calls;
        // Echoes the request's parts with a space between them. Where query and user agent are
        // empty, the two separators remain, which explains the two spaces at the end of the
        // expected answers.
        connection.SendString("HTTP/1.0 200 OK\n\n" + request.strMethod + " " + request.strPath +
                              " " + request.strQuery + " " + request.pHeaders->m_strUserAgent);
    });
    EXPECT_EQ(m_srv.Exchange("GET /live?a=1 HTTP/1.0\r\nUser-Agent: t/1\r\n\r\n"),
              "HTTP/1.0 200 OK\n\nGET /live a=1 t/1");
    EXPECT_EQ(m_srv.Exchange("HEAD /live HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\n\nHEAD /live  ");
    // The path is matched with its case and as a whole, so neither another case nor a longer path
    // reaches the handler.
    EXPECT_EQ(m_srv.Get("/LIVE"), kNotFound);
    EXPECT_EQ(m_srv.Get("/live/x"), kNotFound);
    // Other spellings of the same path, which the documents would resolve
    // alike, reach the handler too.
    for (const char* spelling : {"//live", "/./live", "/.//live"})
        EXPECT_EQ(m_srv.Exchange(std::string("GET ") + spelling + " HTTP/1.0\r\n\r\n"),
                  std::string("HTTP/1.0 200 OK\n\nGET ") + spelling + "  ")
            << spelling;
    // One GET, one HEAD and the three spellings make 5; the two refused paths did not call the
    // handler.
    EXPECT_EQ(calls.load(), 5);
    // Setting a null handler removes it, and the path is looked up among the documents again.
    m_srv.m_server.SetPathHandler("/live", nullptr);
    EXPECT_EQ(m_srv.Get("/live"), kNotFound);
}

TEST_F(WireTest, PostHandlerTakesPostsOfItsPathOnly) {
    // GET and POST handlers are kept apart under the same path, and the method decides which one
    // runs.
    m_srv.m_server.SetPathHandler("/form", [](CWEBSocket& connection, const SHandlerRequest&) {
        connection.SendString("HTTP/1.0 200 OK\n\nGET handler");
    });
    m_srv.m_server.SetPostHandler("/form", [](CWEBSocket& connection,
                                              const SHandlerRequest& request) {
        // The buffer takes its size from Content-Length, 7 for "a=1&b=2". Read returns the count
        // it delivered; a negative one is treated as 0, so the echo then has an empty body.
        std::string body(static_cast<size_t>(request.pHeaders->m_nContentLength), '\0');
        const int n = connection.Reader().Read(body.data(), static_cast<int>(body.size()));
        connection.SendString("HTTP/1.0 200 OK\n\n" + request.strMethod + " " + request.strPath +
                              " " + request.strQuery + " " + body.substr(0, std::max(n, 0)));
    });
    EXPECT_EQ(m_srv.Exchange("POST /form?x=1 HTTP/1.0\r\nContent-Length: 7\r\n\r\na=1&b=2"),
              "HTTP/1.0 200 OK\n\nPOST /form x=1 a=1&b=2");
    EXPECT_EQ(m_srv.Exchange("GET /form HTTP/1.0\r\n\r\n"), "HTTP/1.0 200 OK\n\nGET handler");
    // A POST elsewhere is for a program, as before; without the handler too.
    EXPECT_EQ(m_srv.Exchange("POST /other HTTP/1.0\r\nContent-Length: 1\r\n\r\nx"), kNotFound);
    m_srv.m_server.SetPostHandler("/form", nullptr);
    // The GET handler for /form is still set here, yet a POST does not fall back to it.
    EXPECT_EQ(m_srv.Exchange("POST /form HTTP/1.0\r\nContent-Length: 1\r\n\r\nx"), kNotFound);
    m_srv.m_server.SetPathHandler("/form", nullptr);
}

TEST(SendRate, AClientThatStopsReadingIsCut) {
    CFakeClock clock(kNow);
    CLoopbackServer srv;
    // 32 MiB, meant to exceed what the sockets can buffer, so the server is left waiting on a
    // client that does not read.
    constexpr size_t kSize = 32u << 20;
    srv.WriteFile("root/big.bin", std::string(kSize, 'b'));
    srv.m_server.SetClock(&clock);
    ASSERT_TRUE(srv.Start());
    struct SCase {
        const char* pWhat;
        unsigned int nMinBytes;
        bool bCut;
    };
    // The second case repeats the same stall with a rate of 0, which turns the check off, and the
    // whole file must arrive.
    const SCase cases[] = {{"below the rate", 1024, true}, {"no rate set", 0, false}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pWhat);
        srv.m_server.SetMinSendRate(c.nMinBytes, 30);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int small = 4096;
        // A small receive buffer makes the sending stall early. It is set before connect so that
        // it applies from the start of the connection, which is why the socket is made by hand
        // here.
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(srv.Port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        const std::string req = "GET /big.bin HTTP/1.0\r\n\r\n";
        send(fd, req.data(), req.size(), MSG_NOSIGNAL);
        // The client reads nothing while a minute passes, in two windows.
        // (The server looks at the rate once a second.)
        for (int i = 0; i < 2; ++i) {
            // Two times are at work: the real sleep gives the server a chance to look, and the
            // fake clock then jumps 31 seconds, past the window of 30.
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            clock.Advance(31000);
        }
        // Lets the server take one more look before the client starts to read; draining the socket
        // earlier would let the sending move again.
        std::this_thread::sleep_for(std::chrono::milliseconds(1200));
        const std::string answer = CLoopbackServer::ReadAll(fd);
        close(fd);
        // A complete answer is longer than kSize because the header comes on top, so anything
        // shorter was cut.
        EXPECT_EQ(answer.size() < kSize, c.bCut) << answer.size();
    }
}
