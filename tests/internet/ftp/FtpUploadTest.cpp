// SPDX-License-Identifier: GPL-3.0-or-later
// The upload job against a real FTP server on loopback.
#include "FtpTestServer.h"
#include "SshdTestServer.h"
#include "TempDir.h"

#include "Clock.h"
#include "FakeDialUpProvider.h"
#include "FtpUpload.h"
#include "FtpView.h"
#include "PasswordProtector.h"
#include "RasConnection.h"
#include "Settings.h"

#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <regex>
#include <sys/socket.h>

namespace fs = std::filesystem;

namespace {

// Runs the upload job synchronously against a server on loopback and compares what it leaves
// behind: the lines shown in the view, the files under the server's root and, in one test, the
// server's command log. The fixture owns the settings, scratch directories, fake clock and
// recording view that Run() hands to the job. A test starts a server, adjusts settings, calls
// Run() and then compares. StartServer() overwrites the host setting, so a test that needs another
// host sets it afterwards. The clock starts at this constant, which also appears in the temporary
// remote name.
constexpr time_t kNow = 1700000000;

// Keeps the job's output in call order so that tests can compare whole sequences. Assigning `{}`
// to the view empties the three lists between runs; the number passed to Trace is dropped.
class CRecordingView : public IFtpView {
public:
    void ShowStatus(const std::string& s) override { status.push_back(s); }
    void SetTitle(const std::string& s) override { titles.push_back(s); }
    void Trace(int, const std::string& s) override { traces.push_back(s); }
    std::vector<std::string> status, titles, traces;
};

// A file that cannot be opened reads as an empty string instead of raising an error, so a missing
// upload shows up as differing content when compared with the non-empty picture.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces earlier content. The temporary stream is destroyed at the end of the statement, which
// flushes and closes the file before the caller goes on to use it.
void WriteFile(const std::string& path, const std::string& data) {
    std::ofstream(path, std::ios::binary) << data;
}

// Repeatable content that shows up damage in transit. The first bytes are 7, 138 and 13 (2 * 131 +
// 7 = 269, less 256). Because 131 is odd, 256 consecutive bytes take on all 256 values, including
// zero, CR and LF, so a transfer that translated line ends would change the data.
std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + 7) & 0xff);
    return s;
}

// Every file under dir, as paths relative to it.
std::vector<std::string> Tree(const std::string& dir) {
    std::vector<std::string> files;
    // Directories are passed over, so an empty /pub/cam left from the setup does not count as an
    // upload. The leading slash makes the results look like paths on the server.
    for (auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            files.push_back("/" + fs::relative(e.path(), dir).string());
    // Directory iteration has no fixed order; sorting lets tests compare against a literal list,
    // which must itself be in sorted order.
    std::sort(files.begin(), files.end());
    return files;
}

class FtpUploadTest : public ::testing::Test {
public:
    void SetUp() override {
        // Short limits keep the cases with a silent or stalled host down to seconds. Run() copies
        // these options into the job, so a test may change them until then.
        m_options.m_nConnectTimeoutSec = 5;
        m_options.m_nResponseTimeoutSec = 3;
        m_options.m_nLowSpeedTimeSec = 5;
        m_root = m_scratch.MakeDir("root");
        m_local = m_scratch.MakeDir("local");
        m_temp = m_scratch.MakeDir("tmp");
        // The upload does not rely on the job making directories: a missing one is expected to
        // fail in the failure table below, so the target must exist beforehand.
        fs::create_directories(m_root + "/pub/cam");
        m_settings =
            std::make_unique<CSettings>(m_scratch.MakeDir("prog"), m_scratch.MakeDir("key"));
        m_settings->m_bFtpEnabled = 1;
        m_settings->m_strFtpUser = "cam";
        m_settings->m_strFtpPassword = CFtpTestServer::Password();
        m_settings->m_strFtpDirectory = "/";
        // Dial-up and clock setting are off by default, so the basic tests see nothing but FTP
        // lines. Tests of those steps switch them on.
        m_settings->m_nRasUseNetwork = 0;
        m_settings->m_bClockSync = 0;
        m_settings->m_strClockUrl = "http://127.0.0.1:9/time";
        m_picture = m_local + "/cam-0001.jpg";
        // At 70000 bytes the picture is slightly larger than 64 KiB. Rate(70000) in the expected
        // lines depends on this size.
        WriteFile(m_picture, Bytes(70000));
    }

    // Runs after each test of the fixture, whether its uploads succeeded or failed, so local
    // temporary copies must be gone on the error paths too. The password search covers the lines
    // gathered since the view was last emptied.
    void TearDown() override {
        EXPECT_TRUE(fs::is_empty(m_temp)) << "a temporary copy was left behind";
        for (auto* lines : {&m_view.status, &m_view.titles, &m_view.traces})
            for (auto& line : *lines)
                EXPECT_EQ(line.find(CFtpTestServer::Password()), std::string::npos) << line;
    }

    // The extra arguments select the server's behaviour for one case. The new server is
    // constructed before the assignment destroys the old one, so tests that restart it in a loop
    // reset m_server first. A failed ASSERT here leaves this helper, not the calling test.
    void StartServer(std::vector<std::string> extra = {}) {
        m_server = std::make_unique<CFtpTestServer>(m_root, Log(), std::move(extra));
        ASSERT_GT(m_server->Port(), 0) << "FTP test server did not start";
        m_settings->m_strFtpHost = m_server->Host();
    }

    // The log lies beside the server's root, not inside it, so Tree(m_root) does not list it.
    std::string Log() const { return m_scratch.Root() + "/server.log"; }

    // Builds a fresh job from the current fixture state and runs it on the test's own thread, so
    // results can be read on return. The info and thumbnail paths are filled in even when those
    // files are absent; the settings decide whether they are sent.
    void Run() {
        CFtpJob job;
        job.m_pSettings = m_settings.get();
        job.m_strOutputPath = m_picture;
        job.m_strInfoFilePath = m_local + "/info.txt";
        job.m_strThumbnailPath = m_local + "/thumb-0001.jpg";
        job.m_pView = &m_view;
        job.m_pClock = &m_clock;
        // Null except in the dial-up test, which creates the connection; the other tests leave
        // dial-up switched off.
        job.m_pRas = m_ras.get();
        // Stands in for setting the real clock: it records the URL and returns the result chosen
        // by the test, so the clock step can succeed or fail without a time server.
        job.m_fnSyncClock = [this](const std::string& url) {
            m_syncUrls.push_back(url);
            return m_syncResult;
        };
        job.m_fnDone = [this](bool) { ++m_done; };
        job.m_options = m_options;
        job.m_strTempDir = m_temp;
        // A failed upload also returns 0 here and calls m_fnDone once. Failures are therefore
        // recognised by the status lines and the remote files, not by this return value.
        EXPECT_EQ(FtpThreadProc(job), 0);
        EXPECT_EQ(m_done, 1);
        // Reset so that a second Run() in the same test again expects a count of one.
        m_done = 0;
    }

    // Status lines with the random temporary names replaced by "<tmp>".
    std::vector<std::string> Status() const {
        std::vector<std::string> out;
        // The job's lines show a temporary file either by full path or as a bare name in
        // parentheses. The second alternative consumes the parentheses, so
        // `(Snap-pictova-12-aB3xY9)` and the full path both become `<tmp>`.
        std::regex tmp(
            m_temp +
            "/Snap-pictova-[0-9]+-[A-Za-z0-9]{6}|\\(Snap-pictova-[0-9]+-[A-Za-z0-9]{6}\\)");
        for (auto& s : m_view.status)
            out.push_back(std::regex_replace(s, tmp, "<tmp>"));
        return out;
    }

    // Reads the host setting when called, so it has to be called after a test has put its final
    // host in place. The user is fixed as cam; the SFTP test, which logs in under another name,
    // builds its own line.
    std::string Connecting() const {
        return "FTP: connecting to " + m_settings->m_strFtpHost + " as cam (password suppressed)";
    }
    // The directory is expected exactly as configured. For `\pub\cam\` the status line keeps the
    // backslashes although the server's log shows /pub/cam/.
    std::string Src(const std::string& dir, const std::string& name) const {
        return "FTP: src = <tmp> destDir = " + dir + " destFile = " + name;
    }
    // The expected rate equals the file size: 70000 bytes give 70000 bytes/sec. The tests do not
    // advance the fake clock given to the job, so real transfer speed does not enter the text.
    static std::string Rate(size_t bytes) {
        return "FTP: file transferred successfully. (" + std::to_string(bytes) + " bytes/sec)";
    }

    // Declared first, hence destroyed last: the directories outlive the settings and the server
    // that use them.
    CTempDir m_scratch{"pictova-ftp"};
    std::string m_root, m_local, m_temp, m_picture;
    std::unique_ptr<CSettings> m_settings;
    std::unique_ptr<CFtpTestServer> m_server;
    std::unique_ptr<CRASConnection> m_ras;
    CFakeClock m_clock{kNow};
    CRecordingView m_view;
    CFtpOptions m_options;
    std::vector<std::string> m_syncUrls;
    // 1 makes the job report an updated clock, 0 a failed update.
    int m_syncResult = 1;
    int m_done = 0;
};

TEST_F(FtpUploadTest, PictureArrivesUnderItsFinalName) {
    struct Case {
        const char* what;
        int rename, useFileName, passive;
        std::string fileName, directory, remote;
        // The complete command log expected from the server, in order; an additional or missing
        // command fails the case.
        std::vector<std::string> commands;
    };
    // With renaming on, the picture is first stored as snap1700000000.tmp in the target directory
    // and then renamed, so its final name appears once the data has arrived.
    const std::string tmp = "snap" + std::to_string(kNow) + ".tmp";
    // The rows also fix how the remote path is formed. An empty fixed name falls back to the
    // picture's own name even with the flag set, backslashes become slashes with no doubled slash
    // at the end, and `pub/cam` without a leading slash ends up under the root, where the login
    // starts.
    const Case cases[] = {
        {"own name in the root", 0, 0, 0, "", "/", "/cam-0001.jpg", {"STOR /cam-0001.jpg"}},
        {"renamed into place",
         1,
         0,
         0,
         "",
         "/",
         "/cam-0001.jpg",
         {"STOR /" + tmp, "RNFR /" + tmp, "RNTO /cam-0001.jpg"}},
        {"fixed remote name",
         0,
         1,
         0,
         "live.jpg",
         "/pub/cam",
         "/pub/cam/live.jpg",
         {"STOR /pub/cam/live.jpg"}},
        {"fixed name flag without a name",
         0,
         1,
         0,
         "",
         "/pub",
         "/pub/cam-0001.jpg",
         {"STOR /pub/cam-0001.jpg"}},
        {"backslashes in the directory",
         1,
         0,
         0,
         "",
         "\\pub\\cam\\",
         "/pub/cam/cam-0001.jpg",
         {"STOR /pub/cam/" + tmp, "RNFR /pub/cam/" + tmp, "RNTO /pub/cam/cam-0001.jpg"}},
        {"directory relative to the login",
         0,
         0,
         0,
         "",
         "pub/cam",
         "/pub/cam/cam-0001.jpg",
         {"STOR /pub/cam/cam-0001.jpg"}},
        {"passive mode",
         1,
         0,
         1,
         "",
         "/",
         "/cam-0001.jpg",
         {"STOR /" + tmp, "RNFR /" + tmp, "RNTO /cam-0001.jpg"}},
    };
    StartServer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One server serves all the rows, so the root, log and view are emptied here. Otherwise
        // files or commands from the previous row would appear in this row's exact comparisons.
        fs::remove_all(m_root);
        fs::create_directories(m_root + "/pub/cam");
        fs::remove(Log());
        m_view = {};
        m_settings->m_bFtpRename = c.rename;
        m_settings->m_bFtpUseFileName = c.useFileName;
        m_settings->m_strFtpFileName = c.fileName;
        m_settings->m_strFtpDirectory = c.directory;
        m_settings->m_bFtpPassive = c.passive;
        Run();

        // Comparing the whole tree also proves that no temporary remote file remains beside the
        // picture.
        EXPECT_EQ(Tree(m_root), std::vector<std::string>{c.remote});
        // Compared inside EXPECT_TRUE so that a mismatch does not print 70000 bytes of binary
        // data.
        EXPECT_TRUE(ReadFile(m_root + c.remote) == ReadFile(m_picture)) << "content differs";
        std::string log = ReadFile(Log());
        std::string expectedLog;
        for (auto& cmd : c.commands)
            expectedLog += cmd + "\n";
        EXPECT_EQ(log, expectedLog);
        std::string name = c.remote.substr(c.remote.rfind('/') + 1);
        // The lines are the same with and without renaming: destFile names the final file, not the
        // temporary one.
        EXPECT_EQ(Status(), (std::vector<std::string>{Connecting(),
                                                      "FTP: creating copy of captured image file.",
                                                      Src(c.directory, name), Rate(70000)}));
        EXPECT_EQ(m_view.titles, (std::vector<std::string>{"FTP connecting...", "FTP sending..."}));
    }
}

TEST_F(FtpUploadTest, InfoFileThumbnailAndClockFollowThePicture) {
    WriteFile(m_local + "/info.txt", "cam-0001.jpg 70000\n");
    WriteFile(m_local + "/thumb-0001.jpg", Bytes(900));
    struct Case {
        const char* what;
        // The info file needs both writeInfo and sendInfo, the thumbnail both generate and
        // sendThumb. The second row sets just the send flags: both files exist locally, yet the
        // picture alone arrives.
        int writeInfo, sendInfo, generate, sendThumb, sync, syncResult;
        std::vector<std::string> remote;
        std::vector<std::string> tail; // status lines after the picture's
    };
    const std::string info = "FTP: INFO file <tmp> transferred successfully.";
    const std::string thumb = "FTP: Thumbnail file <tmp> transferred successfully.";
    const std::string updating = "Atomic Clock: updating clock aginst http://127.0.0.1:9/time...";
    // The order of the tail is part of the check: info file, thumbnail, then clock. In the last
    // row the clock update fails, and the uploads made before it stay in place.
    const Case cases[] = {
        {"everything",
         1,
         1,
         1,
         1,
         1,
         1,
         {"/pub/cam-0001.jpg", "/pub/info.txt", "/pub/thumb-0001.jpg"},
         {info, thumb, updating, "Atomic Clock: system clock updated."}},
        {"send flags without the files being made", 0, 1, 0, 1, 0, 1, {"/pub/cam-0001.jpg"}, {}},
        {"clock that cannot be set",
         0,
         0,
         1,
         1,
         1,
         0,
         {"/pub/cam-0001.jpg", "/pub/thumb-0001.jpg"},
         {thumb, updating, "Atomic Clock: FAILED to update system clock."}},
    };
    StartServer();
    m_settings->m_strFtpDirectory = "/pub";
    m_settings->m_bFtpRename = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_root);
        fs::create_directories(m_root + "/pub");
        m_view = {};
        m_syncUrls.clear();
        m_settings->m_bWriteInfoFile = c.writeInfo;
        m_settings->m_bFtpSendInfoFile = c.sendInfo;
        m_settings->m_bThumbnailGenerate = c.generate;
        m_settings->m_bFtpSendThumbnail = c.sendThumb;
        m_settings->m_bClockSync = c.sync;
        m_syncResult = c.syncResult;
        Run();

        EXPECT_EQ(Tree(m_root), c.remote);
        // In this table the rows that generate a thumbnail also send it, so this flag alone tells
        // whether a remote thumbnail can be read.
        if (c.generate) {
            EXPECT_TRUE(ReadFile(m_root + "/pub/thumb-0001.jpg") == Bytes(900))
                << "content differs";
        }
        std::vector<std::string> expected{Connecting(),
                                          "FTP: creating copy of captured image file.",
                                          Src("/pub", "cam-0001.jpg"), Rate(70000)};
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(Status(), expected);
        // The callback must run once when the setting is on, even if it reports failure, and not
        // at all when it is off.
        EXPECT_EQ(m_syncUrls.size(), c.sync ? 1u : 0u);
    }
}

// A port on loopback that accepts connections and never says a word.
class CSilentListener {
public:
    CSilentListener() {
        // m_nPort still holds its initial 0 here, because member initialisers run before the
        // constructor body; the call fills in the port that was bound.
        m_fd = BindLoopbackSocket(m_nPort);
        // Without an accept() the system still completes incoming connections up to the backlog. A
        // client therefore connects and then waits for a greeting, which exercises the response
        // timeout and not a refused connection.
        listen(m_fd, 4);
    }
    ~CSilentListener() { close(m_fd); }
    int Port() const { return m_nPort; }

private:
    int m_fd;
    int m_nPort = 0;
};

// Breaks one step per row and checks that the earlier steps' results remain while the later steps
// do not run. A missing info file, for example, leaves the picture on the server but stops the
// thumbnail and the clock.
TEST_F(FtpUploadTest, EachFailureStopsTheStepsAfterIt) {
    WriteFile(m_local + "/info.txt", "info\n");
    WriteFile(m_local + "/thumb-0001.jpg", Bytes(900));
    // The optional steps are all switched on, so one that wrongly ran after a failure would leave
    // a file, a status line or a recorded URL.
    m_settings->m_bWriteInfoFile = m_settings->m_bFtpSendInfoFile = 1;
    m_settings->m_bThumbnailGenerate = m_settings->m_bFtpSendThumbnail = 1;
    m_settings->m_bClockSync = 1;

    const std::string connectFailed = "FTP: failed to connect to host!";
    const std::string copy = "FTP: creating copy of captured image file.";
    const std::string rate = Rate(70000);
    struct Case {
        const char* what;
        std::vector<std::string> serverArgs;
        // Applied after the loop has restored the defaults, so a row states just its own deviation
        // and cannot affect the next row.
        std::function<void(FtpUploadTest&)> arrange;
        std::vector<std::string> status; // after the connecting line; "SRC" = the src line
        std::vector<std::string> remote;
    };
    // Lives for the whole test because a row's lambda holds a reference to it.
    CSilentListener silent;
    const Case cases[] = {
        {"login refused",
         {},
         [](FtpUploadTest& t) { t.m_settings->m_strFtpPassword = "wrong"; },
         {"REFUSED"},
         {}},
        {"nothing listening",
         {},
         [](FtpUploadTest& t) {
             CSilentListener closed; // bound, then closed again: the port refuses
             t.m_settings->m_strFtpHost = "127.0.0.1:" + std::to_string(closed.Port());
         },
         {connectFailed},
         {}},
        {"host that never answers",
         {},
         [&silent](FtpUploadTest& t) {
             t.m_settings->m_strFtpHost = "127.0.0.1:" + std::to_string(silent.Port());
         },
         {connectFailed},
         {}},
        {"remote directory missing",
         {},
         [](FtpUploadTest& t) { t.m_settings->m_strFtpDirectory = "/no/such/dir"; },
         {copy, "SRC", "FTP: failed to transfer file (error code 25)."},
         {}},
        {"rename refused",
         {"--no-rename"},
         [](FtpUploadTest& t) { t.m_settings->m_bFtpRename = 1; },
         {copy, "SRC", "FTP: failed to transfer file (error code 21)."},
         {}},
        {"picture missing",
         {},
         [](FtpUploadTest& t) { fs::remove(t.m_picture); },
         {copy, "SRC", "FTP: failed to transfer file (error code 2)."},
         {}},
        {"session dropped mid-transfer",
         {"--drop-after", "65536"},
         [](FtpUploadTest& t) {
             // 8 << 20 is 8388608 bytes, far beyond the 65536 given to the server, so the session
             // ends with most of the picture still unsent. The ordinary 70000 bytes would leave
             // fewer than 5000 to go.
             WriteFile(t.m_picture, Bytes(8 << 20));
             t.m_settings->m_bFtpRename = 1;
         },
         {copy, "SRC", "FTP: failed to transfer file (error code 55)."},
         {}},
        {"host stops reading mid-transfer",
         {"--stall-after", "65536"},
         [](FtpUploadTest& t) {
             // 16777216 bytes are meant to exceed what socket buffers can absorb once the host
             // stops reading, so the sender really stalls. The limit of 2 seconds set below then
             // ends the wait sooner than the usual 5.
             WriteFile(t.m_picture, Bytes(16 << 20));
             t.m_settings->m_bFtpRename = 1;
             t.m_options.m_nLowSpeedTimeSec = 2;
         },
         {copy, "SRC", "FTP: failed to transfer file (error code 28)."},
         {}},
        {"info file missing",
         {},
         [](FtpUploadTest& t) { fs::remove(t.m_local + "/info.txt"); },
         {copy, "SRC", rate, "FTP: failed to transfer INFO file."},
         {"/cam-0001.jpg"}},
        {"thumbnail missing",
         {},
         [](FtpUploadTest& t) { fs::remove(t.m_local + "/thumb-0001.jpg"); },
         {copy, "SRC", rate, "FTP: INFO file <tmp> transferred successfully.",
          "FTP: failed to transfer thumbnail file."},
         {"/cam-0001.jpg", "/info.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        fs::remove(Log());
        m_view = {};
        m_syncUrls.clear();
        // Each row has its own server because the arguments differ. This must come before
        // arrange(), since it sets the host that some rows replace.
        StartServer(c.serverArgs);
        // Restores what a previous row may have altered: the password, directory, rename flag,
        // time limit and the three local files, which rows delete or enlarge.
        m_settings->m_strFtpPassword = CFtpTestServer::Password();
        m_settings->m_strFtpDirectory = "/";
        m_settings->m_bFtpRename = 0;
        m_options.m_nLowSpeedTimeSec = 5;
        WriteFile(m_picture, Bytes(70000));
        WriteFile(m_local + "/info.txt", "info\n");
        WriteFile(m_local + "/thumb-0001.jpg", Bytes(900));
        c.arrange(*this);
        Run();

        // Built after arrange() has run, so the text carries the host actually used. The
        // placeholders below are expanded late for the same reason; SRC then shows a row's own
        // directory, such as /no/such/dir.
        const std::string refused = "FTP: " + m_settings->m_strFtpHost +
                                    " refused the login as cam (wrong user name or password).";
        std::vector<std::string> expected{Connecting()};
        for (auto& s : c.status)
            expected.push_back(s == "SRC"       ? Src(m_settings->m_strFtpDirectory, "cam-0001.jpg")
                               : s == "REFUSED" ? refused
                                                : s);
        EXPECT_EQ(Status(), expected);
        EXPECT_EQ(Tree(m_root), c.remote) << "nothing half-sent or temporary stays remotely";
        EXPECT_TRUE(m_syncUrls.empty()) << "the clock is set only after every upload succeeded";
        // Stops this server before the next row deletes the root and log beneath it and starts
        // another on the same paths.
        m_server.reset();
    }
}

TEST_F(FtpUploadTest, LinesAreBuiltWithoutThePassword) {
    // Short passwords and words the lines are made of: a line that held the
    // password and masked it would show where it stood.
    const struct {
        const char* password;
        const char* user;
    } cases[] = {{"o", "cam"}, {"to", "cam"}, {"as", "cam"}, {"FTP", "cam"}, {"cam", "cam"}};
    m_settings->m_bFtpRename = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.password);
        // The server gets the same credentials as the settings, so login succeeds and the lines of
        // a complete upload are produced. With cam as both user and password, the user name must
        // still appear unmasked.
        StartServer({"--user", c.user, "--password", c.password});
        m_settings->m_strFtpUser = c.user;
        m_settings->m_strFtpPassword = c.password;
        m_settings->m_strFtpDirectory = "/";
        m_view = {};
        Run();
        // The view is not emptied between the two runs, so the lists below hold a success followed
        // by a failure.
        m_settings->m_strFtpDirectory = "/missing";
        Run();
        const std::vector<std::string> once{
            Connecting(), "FTP: creating copy of captured image file.", Src("/", "cam-0001.jpg")};
        std::vector<std::string> expected = once;
        expected.push_back(Rate(70000));
        expected.insert(expected.end(), once.begin(), once.end());
        // The second copy of the three common lines ends with the source line for `/`; it is
        // replaced by the one for the missing directory.
        expected.back() = Src("/missing", "cam-0001.jpg");
        expected.push_back("FTP: failed to transfer file (error code 25).");
        EXPECT_EQ(Status(), expected);
        EXPECT_EQ(m_view.titles, (std::vector<std::string>{"FTP connecting...", "FTP sending...",
                                                           "FTP connecting...", "FTP sending..."}));
        // A run of asterisks would mean that the password had been put into the line and masked
        // afterwards.
        for (const auto& line : m_view.traces)
            EXPECT_EQ(line.find("****"), std::string::npos) << line;
        m_server.reset();
    }
}

TEST_F(FtpUploadTest, PasswordThatCannotBeOpenedIsNotUsedToLogIn) {
    // Sealed with a key this user does not have; the host would take an
    // empty password, so logging in with the empty stand-in would succeed.
    CPasswordProtector other(m_scratch.MakeDir("otherkey"));
    std::string sealed;
    ASSERT_EQ(other.Protect("theirs", sealed), 1);
    // Replaces the whole profile with a single entry; the stream is closed before Load() reads it.
    // The settings the upload depends on are therefore assigned again after loading.
    std::ofstream(m_settings->GetProfilePath()) << "[FTP]\nPwd=" << sealed << "\n";
    ASSERT_EQ(m_settings->Load(), 1);
    ASSERT_TRUE(m_settings->IsPasswordUnopened());
    m_settings->m_strFtpUser = "cam";
    m_settings->m_strFtpDirectory = "/";
    m_settings->m_nRasUseNetwork = 0;
    StartServer({"--password", ""});
    Run();
    ASSERT_EQ(m_view.status.size(), 1u);
    // rfind with position 0 tests for a prefix. The reason in parentheses is not compared, just
    // the text on either side of it.
    EXPECT_EQ(m_view.status[0].rfind("FTP: the stored password cannot be opened (", 0), 0u)
        << m_view.status[0];
    EXPECT_NE(m_view.status[0].find("; enter the password again"), std::string::npos)
        << m_view.status[0];
    EXPECT_TRUE(Tree(m_root).empty());
    EXPECT_TRUE(m_view.titles.empty()) << "no connection was tried";

    // A password entered again is used.
    m_view = {};
    // Assigning a password is enough to clear the unopened state; no save or reload is needed.
    // This one does not match the server's empty password, so the check below asks merely that a
    // connection was attempted.
    m_settings->m_strFtpPassword = "typed again";
    EXPECT_FALSE(m_settings->IsPasswordUnopened());
    Run();
    EXPECT_EQ(m_view.status.front(), Connecting());
}

// Both jobs share the settings and the server, so a failure must leave no state that blocks the
// following job. /pub exists because the fixture created /pub/cam.
TEST_F(FtpUploadTest, NextJobUploadsAgainAfterAFailure) {
    StartServer();
    m_settings->m_strFtpDirectory = "/missing";
    Run();
    ASSERT_TRUE(Tree(m_root).empty());
    m_settings->m_strFtpDirectory = "/pub";
    Run();
    EXPECT_EQ(Tree(m_root), std::vector<std::string>{"/pub/cam-0001.jpg"});
}

TEST_F(FtpUploadTest, FtpsChecksTheCertificate) {
    std::string pem = m_scratch.Root() + "/server.pem";
    // The server's file receives the key followed by the certificate, while the .crt keeps the
    // certificate alone for use as the CA file. The address is in subjectAltName because the
    // client checks it against the host it connects to. The && chain makes the command fail if
    // either step fails.
    std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj /CN=127.0.0.1"
                      " -addext subjectAltName=IP:127.0.0.1 -keyout " +
                      pem + " -out " + pem + ".crt >/dev/null 2>&1 && cat " + pem + ".crt >> " +
                      pem;
    ASSERT_EQ(system(cmd.c_str()), 0);
    StartServer({"--tls-cert", pem});
    // Prefixed after StartServer(), which writes the plain host. The scheme also becomes part of
    // the connecting line.
    m_settings->m_strFtpHost = "ftps://" + m_server->Host();
    m_settings->m_bFtpRename = 1;

    Run(); // the self-signed certificate is not trusted
    EXPECT_EQ(Status(),
              (std::vector<std::string>{Connecting(), "FTP: failed to connect to host!"}));
    EXPECT_TRUE(Tree(m_root).empty());

    m_view = {};
    // A self-signed certificate is its own issuer, so naming it as the CA file is what lets the
    // second run verify the server.
    m_options.m_strCaFile = pem + ".crt";
    Run();
    EXPECT_EQ(Status().back(), Rate(70000));
    EXPECT_EQ(Tree(m_root), std::vector<std::string>{"/cam-0001.jpg"});
    EXPECT_TRUE(ReadFile(m_root + "/cam-0001.jpg") == ReadFile(m_picture)) << "content differs";
}

TEST_F(FtpUploadTest, DialUpWrapsTheUpload) {
    auto provider = std::make_shared<CFakeDialUpProvider>(&m_clock);
    m_ras = std::make_unique<CRASConnection>(m_clock, provider);
    m_settings->m_nRasUseNetwork = 1;
    m_settings->m_bRasHangUp = 1;
    StartServer();

    // Without an entry name dialling fails before FTP begins: no connecting line and no file, but
    // the disconnect step is still reported.
    m_settings->m_strRasEntryName = "";
    Run();
    EXPECT_EQ(m_view.status,
              (std::vector<std::string>{"RAS connecting...", "RAS connection FAILED to establish",
                                        "RAS profile/connection name not specified",
                                        "RAS Disconnecting"}));
    EXPECT_TRUE(Tree(m_root).empty());

    m_view = {};
    m_settings->m_strRasEntryName = "Office";
    Run();
    // The order matters: the line is hung up after the transfer has finished, and the FTP lines
    // are the same as without dial-up.
    std::vector<std::string> expected{"RAS connecting...",
                                      "RAS connection established",
                                      Connecting(),
                                      "FTP: creating copy of captured image file.",
                                      Src("/", "cam-0001.jpg"),
                                      Rate(70000),
                                      "RAS Disconnecting"};
    EXPECT_EQ(Status(), expected);
    EXPECT_EQ(m_view.titles, (std::vector<std::string>{"RAS connecting...", "FTP connecting...",
                                                       "FTP sending..."}));
    EXPECT_FALSE(m_ras->IsConnected());
}

TEST_F(FtpUploadTest, SftpWithKeyChecksTheHostKey) {
    CSshdTestServer sshd(m_scratch.MakeDir("sshd"));
    // Skips instead of failing on machines where sshd or its tools are missing.
    if (!sshd.Ready())
        GTEST_SKIP() << "no local sshd could be started";
    const std::string knownHosts = m_scratch.Root() + "/known_hosts";
    m_options.m_strKnownHosts = knownHosts;
    m_settings->m_strFtpHost = "sftp://127.0.0.1:" + std::to_string(sshd.Port());
    m_settings->m_strFtpUser = sshd.User();
    m_settings->m_strFtpKeyFile = sshd.Path("userkey");
    m_settings->m_strFtpDirectory = sshd.UploadDir();
    m_settings->m_bFtpRename = 1;
    const std::string failed = "FTP: failed to connect to host!";
    // Kept with its scheme and port because the host key messages and the refusal quote it in
    // full.
    const std::string host = m_settings->m_strFtpHost;
    struct Case {
        const char* what;
        // Written to the known hosts file before the row runs. otherkey.pub under this server's
        // address imitates a changed host key; an empty file imitates a host not seen before. In
        // the third row the host key matches, but the client offers a key that is not in
        // authorized_keys.
        std::string knownHostsText;
        std::string keyFile;
        std::vector<std::string> status; // after the connecting line
    } cases[] = {
        {"unknown host key",
         "",
         "userkey",
         {failed, "SFTP: the host key of " + host + " is not in " + knownHosts +
                      "; check its fingerprint and add it (ssh-keyscan) before uploading."}},
        {"changed host key",
         sshd.KnownHostsLine("otherkey.pub"),
         "userkey",
         {failed, "SFTP: the host key of " + host + " has CHANGED since it was stored in " +
                      knownHosts + "; not connecting."}},
        {"key the host does not accept",
         sshd.KnownHostsLine("hostkey.pub"),
         "otherkey",
         {"FTP: " + host + " refused the login as " + sshd.User() +
          " (wrong user name or password)."}},
        {"known host key",
         sshd.KnownHostsLine("hostkey.pub"),
         "userkey",
         {"FTP: creating copy of captured image file.", Src(sshd.UploadDir(), "cam-0001.jpg"),
          Rate(70000)}},
    };
    // The row that succeeds comes last on purpose: the run after the loop reuses its key file and
    // known hosts.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        m_view = {};
        WriteFile(knownHosts, c.knownHostsText);
        m_settings->m_strFtpKeyFile = sshd.Path(c.keyFile);
        Run();
        std::vector<std::string> expected{"FTP: connecting to " + host + " as " + sshd.User() +
                                          " (password suppressed)"};
        expected.insert(expected.end(), c.status.begin(), c.status.end());
        EXPECT_EQ(Status(), expected);
    }
    // Uploaded twice more: the rename replaces the file already there.
    Run();
    // A single entry shows that the second upload replaced the first and left no temporary name
    // behind.
    EXPECT_EQ(Tree(sshd.UploadDir()), std::vector<std::string>{"/cam-0001.jpg"});
    EXPECT_TRUE(ReadFile(sshd.UploadDir() + "/cam-0001.jpg") == ReadFile(m_picture));
}

} // namespace
