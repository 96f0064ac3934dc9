// SPDX-License-Identifier: MIT
// The CGI gateway over loopback: what the program gets (environment,
// standard input), what the client gets back, requests that run nothing,
// and the time-out.
#include "Clock.h"
#include "LoopbackServer.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <initializer_list>
#include <thread>
#include <unistd.h>

namespace {
// The form ${QUERY_STRING-<unset>} prints <unset> only when the variable is absent, so a missing
// query differs from an empty one. The final cat copies standard input until it ends, so the
// script finishes only if the gateway closes that input.
const char kShowScript[] = R"(#!/bin/sh
echo "HTTP/1.0 200 OK"
echo
echo "QUERY=${QUERY_STRING-<unset>}"
echo "REMOTE_HOST=$REMOTE_HOST REMOTE_ADDR=$REMOTE_ADDR"
echo "CONTENT_LENGTH=$CONTENT_LENGTH"
echo ---
cat
)";

// Run through the interpreter only: no "#!" line and not executable.
const char kEnvironmentScript[] = R"(open(my $e, "<", "/proc/self/environ") or die;
local $/;
my $text = <$e>;
$text =~ s/\0/\n/g;
print "HTTP/1.0 200 OK\n\n", $text;
)";

// strHeaders holds whole header lines, each with its own "\r\n"; the one added here is the blank
// line before the body. No Content-Length is supplied, so that a case can leave it out or announce
// a length that differs from the body.
std::string Post(const std::string& strUrl, const std::string& strHeaders,
                 const std::string& strBody) {
    return "POST " + strUrl + " HTTP/1.0\r\n" + strHeaders + "\r\n" + strBody;
}

// Waits up to 500 * 10 ms, about five seconds. The third field of the stat file is the process
// state, provided the program's name has no space in it. A zombie ("Z") counts as gone, because it
// no longer runs and merely waits to be collected by its parent; a file that cannot be read means
// the process has vanished.
bool ProcessGone(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string fields[3];
        if (!(stat >> fields[0] >> fields[1] >> fields[2]) || fields[2] == "Z")
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// Each process whose number a program wrote to one of the files (in
// strDirectory) has ended; one still running is killed, not left behind.
void ExpectProcessesGone(const std::string& strDirectory,
                         std::initializer_list<const char*> files) {
    for (const char* pFile : files) {
        SCOPED_TRACE(pFile);
        pid_t pid = 0;
        std::ifstream(strDirectory + pFile) >> pid;
        // If the file is missing or holds no number, pid stays 0. Stopping here matters, because
        // kill with 0 would signal the test's own process group.
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(ProcessGone(pid));
        // EXPECT_TRUE only records a failure and goes on, so the process is asked for again before
        // it is killed.
        if (!ProcessGone(pid))
            kill(pid, SIGKILL);
    }
}

// SetUp prepares the programs but does not start the server, so that each test can first add
// scripts or change limits and then call Start itself.
class CgiGateway : public ::testing::Test {
protected:
    void SetUp() override {
        // The gateway's temporary files go here, so the test can see them.
        std::filesystem::create_directories(m_fixture.Path("work/tmp"));
        setenv("TMPDIR", m_fixture.Path("work/tmp").c_str(), 1);
        // A variable of the server's own environment. The exact comparison in the Perl test fails
        // if it reaches a program.
        setenv("NETLUME_TEST_OUTSIDE", "server's own", 1);
        m_fixture.m_server.SetPerlPath("/usr/bin/perl");
        m_fixture.WriteFile("root/cgi-bin/show.sh", kShowScript, 0755);
        // Mode 0644 means this program can run only through the interpreter set above, whereas
        // plain.sh below, with the same mode, cannot be started at all.
        m_fixture.WriteFile("root/cgi-bin/env.pl", kEnvironmentScript, 0644);
        m_fixture.WriteFile("root/cgi-bin/quiet.sh", "#!/bin/sh\nexit 0\n", 0755);
        m_fixture.WriteFile("root/cgi-bin/plain.sh", "#!/bin/sh\necho ran\n", 0644);
        // The header is 17 bytes, 16 for the status line and 1 for the blank line, followed by
        // 104857600 zero bytes, which is 100 MiB.
        m_fixture.WriteFile("root/cgi-bin/big.sh",
                            "#!/bin/sh\necho 'HTTP/1.0 200 OK'\necho\nhead -c 104857600 "
                            "/dev/zero\n",
                            0755);
        // The program writes no output; the file it creates is the only sign that it ran. The same
        // text goes inside and outside the CGI directory, so only the location differs.
        const std::string marker = "#!/bin/sh\ntouch " + m_fixture.Path("work/ran") + "\n";
        m_fixture.WriteFile("root/cgi-bin/mark.sh", marker, 0755);
        m_fixture.WriteFile("root/other/mark.sh", marker, 0755);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        unsetenv("NETLUME_TEST_OUTSIDE");
    }

    // Nothing removes the file during a test, so checks that nothing ran must come before a
    // request that is meant to run the program.
    bool Ran() const { return std::filesystem::exists(m_fixture.Path("work/ran")); }

    CLoopbackServer m_fixture;
};
} // namespace

TEST_F(CgiGateway, ProgramGetsQueryClientAndBody) {
    ASSERT_TRUE(m_fixture.Start());
    struct SCase {
        const char* pWhat;
        std::string strRequest;
        // Set for the body that announces 100 bytes and sends 5: the client's end of sending tells
        // the server that no more will come.
        bool bHalfClose;
        std::string strOutput; // after the program's own header
    };
    const std::string from = "REMOTE_HOST=UKNOWN REMOTE_ADDR=127.0.0.1\n";
    // CONTENT_LENGTH repeats the announced length, not the number of bytes received, except that
    // -5 becomes 0. The body never exceeds it: "abcdef" with length 3 arrives as "abc". The text
    // with a zero byte is built with an explicit length, as it would otherwise stop at that byte.
    const SCase cases[] = {
        {"query and body", Post("/cgi-bin/show.sh?x=1", "Content-Length: 7\r\n", "a=1&b=2"), false,
         "QUERY=x=1\n" + from + "CONTENT_LENGTH=7\n---\na=1&b=2"},
        {"no query", Post("/cgi-bin/show.sh", "Content-Length: 7\r\n", "a=1&b=2"), false,
         "QUERY=<unset>\n" + from + "CONTENT_LENGTH=7\n---\na=1&b=2"},
        {"negative length", Post("/cgi-bin/show.sh", "Content-Length: -5\r\n", ""), false,
         "QUERY=<unset>\n" + from + "CONTENT_LENGTH=0\n---\n"},
        {"zero length", Post("/cgi-bin/show.sh", "Content-Length: 0\r\n", "ignored"), false,
         "QUERY=<unset>\n" + from + "CONTENT_LENGTH=0\n---\n"},
        {"body shorter than announced",
         Post("/cgi-bin/show.sh", "Content-Length: 100\r\n", "short"), true,
         "QUERY=<unset>\n" + from + "CONTENT_LENGTH=100\n---\nshort"},
        {"body longer than announced", Post("/cgi-bin/show.sh", "Content-Length: 3\r\n", "abcdef"),
         false, "QUERY=<unset>\n" + from + "CONTENT_LENGTH=3\n---\nabc"},
        {"line feeds and zero bytes kept",
         Post("/cgi-bin/show.sh", "Content-Length: 7\r\n", std::string("a\nb\0c\nd", 7)), false,
         "QUERY=<unset>\n" + from + "CONTENT_LENGTH=7\n---\n" + std::string("a\nb\0c\nd", 7)},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pWhat);
        // The whole answer is compared, so the gateway may neither add header lines of its own nor
        // turn the program's line feeds into "\r\n".
        EXPECT_EQ(m_fixture.Exchange(c.strRequest, c.bHalfClose),
                  "HTTP/1.0 200 OK\n\n" + c.strOutput);
    }
    EXPECT_TRUE(std::filesystem::is_empty(m_fixture.Path("work/tmp")));
}

// /proc/self/environ holds the environment as it was handed over at the program's start. Comparing
// all of it checks the order of the variables and the absence of others, as well as the values.
TEST_F(CgiGateway, PerlProgramGetsExactlyTheListedEnvironment) {
    ASSERT_TRUE(m_fixture.Start());
    const std::string answer = m_fixture.Exchange(
        Post("/cgi-bin/env.pl?q=2",
             "User-Agent: probe/2.0\r\nReferer: http://example.org/form.htm\r\n"
             "Accept: text/html, image/gif\r\nConnection: Keep-Alive\r\nContent-Length: 3\r\n",
             "a=1"),
        false);
    const std::string script = m_fixture.Root() + "/cgi-bin/env.pl";
    // CONTENT_TYPE is expected although the request sends no such header, and the Referer header
    // arrives as HTTP_REFERRER. SCRIPT_NAME and SCRIPT_FILENAME both carry the full path on disk.
    EXPECT_EQ(answer, "HTTP/1.0 200 OK\n\n"
                      "SERVER_SOFTWARE=Pelta/1.0 (Windows 95/NT 32-bit version)\n"
                      "SERVER_NAME=localhost\n"
                      "SERVER_PORT=" +
                          std::to_string(m_fixture.Port()) +
                          "\n"
                          "SERVER_PROTOCOL=HTTP/1.0\n"
                          "HTTP_HOST=localhost\n"
                          "HTTP_USER_AGENT=probe/2.0\n"
                          "HTTP_REFERRER=http://example.org/form.htm\n"
                          "HTTP_ACCEPT=text/html, image/gif\n"
                          "REQUEST_METHOD=POST\n"
                          "REMOTE_ADDR=127.0.0.1\n"
                          "REMOTE_HOST=UKNOWN\n"
                          "GATEWAY_INTERFACE=CGI/1.1\n"
                          "DOCUMENT_ROOT=" +
                          m_fixture.Root() +
                          "\n"
                          "CONTENT_LENGTH=3\n"
                          "CONTENT_TYPE=application/x-www-form-urlencoded\n"
                          "SCRIPT_NAME=" +
                          script + "\nSCRIPT_FILENAME=" + script +
                          "\n"
                          "HTTP_CONNECTION=Keep-Alive\n"
                          "QUERY_STRING=q=2\n");
}

TEST_F(CgiGateway, RequestsThatRunNothing) {
    // A small limit makes the boundary cheap to test: 17 announced bytes are refused and 16 are
    // accepted.
    m_fixture.m_server.SetCGIMaxBody(16);
    ASSERT_TRUE(m_fixture.Start());
    struct SCase {
        const char* pWhat;
        std::string strRequest;
        const char* pAnswerStart; // empty: no answer at all
    };
    // The refusals come in two kinds: a program that cannot be found gets a 404, while a body over
    // the limit, or a GET, ends without any answer. The length 2147483647 is the largest 32-bit
    // signed value, so adding even 1 to it in that type would overflow.
    const SCase cases[] = {
        {"outside the CGI directories", Post("/other/mark.sh", "", ""), "HTTP/1.0 404 Not found\n"},
        {"directory name with other case", Post("/CGI-BIN/mark.sh", "", ""),
         "HTTP/1.0 404 Not found\n"},
        {"missing program", Post("/cgi-bin/absent.sh", "", ""), "HTTP/1.0 404 Not found\n"},
        {"a directory, not a program", Post("/cgi-bin", "", ""), "HTTP/1.0 404 Not found\n"},
        {"body beyond the limit", Post("/cgi-bin/mark.sh", "Content-Length: 17\r\n", "x"), ""},
        {"largest announced length", Post("/cgi-bin/mark.sh", "Content-Length: 2147483647\r\n", ""),
         ""},
        {"GET runs nothing", "GET /cgi-bin/mark.sh HTTP/1.0\r\n\r\n", ""},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pWhat);
        const std::string answer = m_fixture.Exchange(c.strRequest);
        EXPECT_EQ(answer.substr(0, std::strlen(c.pAnswerStart)), c.pAnswerStart);
        // The prefix comparison above always holds for an empty prefix, so the empty answer needs
        // a check of its own.
        if (!*c.pAnswerStart) {
            EXPECT_EQ(answer, "");
        }
        EXPECT_FALSE(Ran());
    }
    // At the limit the program runs, and the server kept serving throughout.
    EXPECT_EQ(m_fixture.Exchange(
                  Post("/cgi-bin/mark.sh", "Content-Length: 16\r\n", std::string(16, 'x'))),
              "");
    // The answer is empty here as well, so only the marker file tells this run from the refusals.
    // It also proves that the marker works, which gives the earlier checks their meaning.
    EXPECT_TRUE(Ran());
}

TEST_F(CgiGateway, OutputIsSentUnchangedUpToTheCap) {
    ASSERT_TRUE(m_fixture.Start());
    struct SCase {
        const char* pUrl;
        unsigned long long nCap;
        size_t nAnswerBytes;
    };
    // The cap counts the program's header too. The full output of 17 + 104857600 bytes fits under
    // 128 MiB, a cap of 1 MiB leaves exactly 1048576 bytes in all, and a cap of 17 leaves the
    // header alone.
    const SCase cases[] = {
        {"/cgi-bin/quiet.sh", 64ull << 20, 0}, // ends at once, writes nothing
        {"/cgi-bin/plain.sh", 64ull << 20, 0}, // cannot be started
        {"/cgi-bin/big.sh", 128ull << 20, 17 + (size_t{100} << 20)}, // 100 MiB after its header
        {"/cgi-bin/big.sh", 1ull << 20, size_t{1} << 20},            // stopped at the cap
        {"/cgi-bin/big.sh", 17, 17},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(std::string(c.pUrl) + " cap " + std::to_string(c.nCap));
        // The cap is changed while the server runs and must hold for the very next request.
        m_fixture.m_server.SetCGIMaxOutput(c.nCap);
        const std::string answer = m_fixture.Exchange(Post(c.pUrl, "", ""));
        EXPECT_EQ(answer.size(), c.nAnswerBytes);
        if (c.nAnswerBytes) {
            EXPECT_EQ(answer.substr(0, 17), "HTTP/1.0 200 OK\n\n");
        }
    }
    // Temporary files must also be gone after a program that could not start and after one stopped
    // at the cap.
    EXPECT_TRUE(std::filesystem::is_empty(m_fixture.Path("work/tmp")));
}

TEST_F(CgiGateway, ProcessesLeftBehindAreStoppedWhenTheProgramEnds) {
    const std::string work = m_fixture.Path("work");
    // The second sleep gets a session of its own through setsid, so signalling the program's
    // process group would not reach it. Both sleeps inherit the program's standard output and last
    // 1000 seconds, so the answer must not wait until every holder has closed it.
    m_fixture.WriteFile("root/cgi-bin/leave.sh",
                        "#!/bin/sh\nsleep 1000 &\necho $! > " + work +
                            "/child.pid\nsetsid sleep 1000 &\necho $! > " + work +
                            "/session.pid\necho 'HTTP/1.0 200 OK'\necho\necho done\n",
                        0755);
    ASSERT_TRUE(m_fixture.Start());
    EXPECT_EQ(m_fixture.Exchange(Post("/cgi-bin/leave.sh", "", "")), "HTTP/1.0 200 OK\n\ndone\n");
    ExpectProcessesGone(work, {"/child.pid", "/session.pid"});
}

TEST_F(CgiGateway, ALinkSwappedMeanwhileRunsNothingOutside) {
    // The link flips between a program in the CGI directory and one outside
    // the root; only the first may ever run.
    m_fixture.WriteFile("root/cgi-bin/inside.sh", "#!/bin/sh\necho 'HTTP/1.0 200 OK'\necho\n",
                        0755);
    m_fixture.WriteFile("work/outside/evil.sh",
                        "#!/bin/sh\ntouch " + m_fixture.Path("work/ran") + "\n", 0755);
    const std::string link = m_fixture.Root() + "/cgi-bin/race.sh";
    std::filesystem::create_symlink("inside.sh", link);
    ASSERT_TRUE(m_fixture.Start());
    std::atomic<bool> bStop{false};
    // Each new link is made under another name and then renamed over the old one. The rename
    // replaces it in one step, so race.sh exists at every moment and points to one of the two
    // programs. Even rounds point outside and odd rounds inside.
    std::thread swapper([&] {
        const std::string next = link + ".next";
        // The bound ends the thread even if bStop is never set; its last round, 1999999, is odd
        // and leaves the link pointing inside.
        for (int i = 0; !bStop && i < 2000000; ++i) {
            // With an error code these calls report failure without throwing; an exception leaving
            // the thread would end the whole test program.
            std::error_code ec;
            std::filesystem::remove(next, ec);
            std::filesystem::create_symlink(
                i % 2 ? "inside.sh" : m_fixture.Path("work/outside/evil.sh"), next, ec);
            std::filesystem::rename(next, link, ec);
        }
    });
    // The answers are not checked, since a request may be refused or served depending on where the
    // link points. The loop stops early once the outside program has run, because the test has
    // then failed.
    for (int i = 0; i < 300 && !Ran(); ++i)
        m_fixture.Exchange(Post("/cgi-bin/race.sh", "", ""));
    bStop = true;
    swapper.join();
    EXPECT_FALSE(Ran());
}

TEST_F(CgiGateway, TimeOutStopsTheProgramAndEverythingItStarted) {
    CFakeClock clock(1797609600);
    m_fixture.m_server.SetClock(&clock);
    const std::string work = m_fixture.Path("work");
    // The program's own number is written last and moved into place by mv. Once main.pid exists it
    // is therefore complete, and the other two files have been written before it. The closing wait
    // keeps the shell running until it is stopped.
    m_fixture.WriteFile("root/cgi-bin/hang.sh",
                        "#!/bin/sh\necho 'HTTP/1.0 200 OK'\necho\necho partial\n"
                        "sleep 1000 &\necho $! > " +
                            work + "/child.pid\nsetsid sleep 1000 &\necho $! > " + work +
                            "/session.pid\necho $$ > " + work + "/main.pid.tmp\nmv " + work +
                            "/main.pid.tmp " + work + "/main.pid\nwait\n",
                        0755);
    ASSERT_TRUE(m_fixture.Start());

    std::atomic<bool> bDone{false};
    std::string answer;
    // Exchange blocks until the answer is complete, so it needs its own thread while the test
    // moves the clock. The answer is read only after join; until then bDone alone is shared, which
    // is why it is atomic.
    std::thread client([&] {
        answer = m_fixture.Exchange(Post("/cgi-bin/hang.sh", "", ""));
        bDone = true;
    });
    // Once the program runs, its minute passes on the server's clock.
    for (int i = 0; i < 200 && !std::filesystem::exists(work + "/main.pid"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Advancing once might come before the server has noted its starting time, so a minute is
    // added every 50 ms until the client is done, for at most 200 rounds.
    for (int i = 0; i < 200 && !bDone; ++i) {
        clock.Advance(60000);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    client.join();
    // What the program wrote before the time-out still reaches the client.
    EXPECT_EQ(answer, "HTTP/1.0 200 OK\n\npartial\n");

    // The shell, its plain child and the child in a separate session must all have ended, not just
    // the process the gateway started.
    ExpectProcessesGone(work, {"/main.pid", "/child.pid", "/session.pid"});
    EXPECT_TRUE(std::filesystem::is_empty(m_fixture.Path("work/tmp")));
}
