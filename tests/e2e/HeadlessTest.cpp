// SPDX-License-Identifier: GPL-3.0-or-later
// pictova --headless and --snap as a user runs them: a fresh program
// directory, the test camera, the web server on a free loopback port.
#include "EndlessHttpServer.h"
#include "FakeMqttBroker.h"
#include "Loopback.h"
#include "MosquittoBroker.h"
#include "ProgramDirectory.h"
#include "S3TestServer.h"
#include "Settings.h"
#include "Spawn.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <netinet/in.h>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Written into the profile by SetUp and compared with the picture that comes back, so the size is
// checked through the whole program.
constexpr int kWidth = 320;
constexpr int kHeight = 240;

// One HTTP/1.0 GET on loopback; the whole answer, or empty on failure.
std::string HttpGet(int port, const std::string& path, const std::string& headers = {}) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string answer;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
        // headers is inserted as it stands, so each header line in it must end with its own CRLF;
        // the last CRLF here is the blank line that ends the request.
        const std::string request = "GET " + path + " HTTP/1.0\r\n" + headers + "\r\n";
        [[maybe_unused]] ssize_t w = ::write(fd, request.data(), request.size());
        char buf[65536];
        // An HTTP/1.0 server closes the connection after its answer, so a read of 0 marks the end.
        // A silence of 5 seconds ends the loop too, and what has arrived by then is returned.
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0)
                break;
            const ssize_t n = ::read(fd, buf, sizeof buf);
            if (n <= 0)
                break;
            answer.append(buf, static_cast<size_t>(n));
        }
    }
    ::close(fd);
    return answer;
}

// Cuts off the headers at the first blank line, written with CRLF or with bare LF. The earlier of
// the two wins, because a binary body may contain two line feeds of its own. For "HTTP/1.0 200 OK"
// followed by CRLF CRLF the blank line is found at 15 and the body starts at 19. Without a blank
// line the result is empty.
std::string Body(const std::string& answer) {
    const auto pos = answer.find("\r\n\r\n");
    const auto lf = answer.find("\n\n");
    if (pos != std::string::npos && (lf == std::string::npos || pos < lf))
        return answer.substr(pos + 4);
    return lf == std::string::npos ? std::string() : answer.substr(lf + 2);
}

// A file that does not exist reads as an empty string. WaitForLines depends on that while the
// program has not written anything yet; a test that looks for the absence of text has to show
// separately that the file was there.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The fewest entries of /proc/PID/what ("fd", "task") over a few looks: a
// try of the camera holds a descriptor for a moment.
long FewestEntries(pid_t pid, const char* what) {
    const fs::path dir = fs::path("/proc") / std::to_string(pid) / what;
    long fewest = -1;
    for (int i = 0; i < 5; ++i) {
        const long n = std::distance(fs::directory_iterator(dir), fs::directory_iterator());
        fewest = fewest < 0 ? n : std::min(fewest, n);
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    return fewest;
}

class CPictovaRun {
public:
    // Runs in the folder of out, or in cwd when given.
    CPictovaRun(const std::vector<std::string>& args, const fs::path& out,
                const fs::path& cwd = {}) {
        std::vector<std::string> all{PICTOVA_EXE};
        all.insert(all.end(), args.begin(), args.end());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addchdir_np(&actions,
                                             (cwd.empty() ? out.parent_path() : cwd).c_str());
        m_pid = SpawnProcess(std::move(all), actions);
    }
    ~CPictovaRun() { EndProcess(m_pid, SIGKILL); }
    // Exit status, or -1 when it had not ended within the time.
    int Wait(int nSeconds) {
        for (int i = 0; i < nSeconds * 20; ++i) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    void Terminate() { ::kill(m_pid, SIGTERM); }
    pid_t Pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

class CHeadlessTest : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(m_dir / "keys");
        fs::create_directories(m_dir / "home");
        // The program seals and opens the password with the key it finds here;
        // the fixture's settings use the same directory (DefaultKeyDirectory).
        setenv("XDG_CONFIG_HOME", (m_dir / "keys").c_str(), 1);
        m_nPort = m_webPort.Port();
        CSettings settings((m_dir / "home").string(), DefaultKeyDirectory());
        settings.Load();
        settings.m_bServerEnabled = 1;
        settings.m_nServerPort = m_nPort;
        settings.m_bUseTemplate = 0;
        settings.m_nDuration = 1;
        settings.m_nDurationUnits = 0;
        settings.m_bCaptionDraw = 1;
        settings.m_nImageWidth = kWidth;
        settings.m_nImageHeight = kHeight;
        settings.m_strDevice = "test";
        ASSERT_TRUE(settings.Save());
        m_strRoot = settings.m_strServerRootDir;
    }

    // Users added from standard input, as a person adds them: ann, a viewer
    // ("ann pass"), root, an admin ("root pass"), and scraper, a metrics user
    // ("scraper pass").
    static bool AddUsers(const fs::path& home) {
        const std::string pictova = std::string(PICTOVA_EXE) + " --home " + home.string();
        const std::string add = "printf 'ann pass\n' | " + pictova +
                                " --add-user ann --role viewer >/dev/null 2>&1 && " +
                                "printf 'root pass\n' | " + pictova +
                                " --add-user root --role admin >/dev/null 2>&1 && " +
                                "printf 'scraper pass\n' | " + pictova +
                                " --add-user scraper --role metrics >/dev/null 2>&1";
        return std::system(add.c_str()) == 0;
    }

    // Waits until the output holds n lines that begin with text.
    bool WaitForLines(const std::string& text, int n, int nSeconds) {
        for (int i = 0; i < nSeconds * 20; ++i) {
            std::istringstream lines(ReadFile(m_dir / "out.txt"));
            int found = 0;
            for (std::string line; std::getline(lines, line);)
                found += line.rfind(text, 0) == 0;
            if (found >= n)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    CTempDir m_tempDir{"pictova-e2e"};
    fs::path m_dir{m_tempDir.Root()};
    CReservedPort m_webPort; // the web server's
    int m_nPort = 0;
    std::string m_strRoot;
};

} // namespace

TEST_F(CHeadlessTest, ServesAFreshPictureOfTheConfiguredSizeAndThePageShowsIt) {
    const fs::path home = m_dir / "home";
    {
        // Numbered pictures: the counter the run advances must reach the
        // profile when SIGTERM ends it.
        CSettings settings(home.string(), DefaultKeyDirectory());
        settings.Load();
        settings.m_strFileName = "shot%C";
        settings.m_nCounter = 0;
        ASSERT_TRUE(settings.Save());
    }
    CPictovaRun run({"--headless", "--home", (m_dir / "home").string()}, m_dir / "out.txt");
    ASSERT_GT(run.Pid(), 0);
    ASSERT_TRUE(WaitForLines("Done capturing and saving image", 1, 30))
        << ReadFile(m_dir / "out.txt");

    const std::string first = Body(HttpGet(m_nPort, "/capture.jpg"));
    int w = 0, h = 0, n = 0;
    unsigned char* pixels =
        stbi_load_from_memory(reinterpret_cast<const unsigned char*>(first.data()),
                              static_cast<int>(first.size()), &w, &h, &n, 3);
    ASSERT_NE(pixels, nullptr) << "not a JPEG: " << first.size() << " bytes";
    stbi_image_free(pixels);
    EXPECT_EQ(w, kWidth);
    EXPECT_EQ(h, kHeight);

    ASSERT_TRUE(WaitForLines("Done capturing and saving image", 3, 30));
    EXPECT_NE(Body(HttpGet(m_nPort, "/capture.jpg")), first) << "the picture changes";

    const std::string page = Body(HttpGet(m_nPort, "/index.html"));
    EXPECT_NE(page.find("<img src=\"capture.jpg\">"), std::string::npos) << page;
    const std::string metrics = HttpGet(m_nPort, "/~metrics");
    EXPECT_EQ(metrics.substr(0, metrics.find('\n')), "HTTP/1.0 404 Not found") << "off by default";

    // The page in a real browser: the picture's pixels are on the screenshot.
    const fs::path shot = m_dir / "shot.png";
    const std::string chromium =
        std::string("timeout 60 chromium --headless --disable-gpu --disable-quic --no-first-run "
                    "--disable-background-networking --disable-component-update --disable-sync ") +
        (::geteuid() == 0 ? "--no-sandbox " : "") +
        "--user-data-dir=" + (m_dir / "chromium").string() +
        " --window-size=800,600 --screenshot=" + shot.string() +
        " http://127.0.0.1:" + std::to_string(m_nPort) + "/index.html >/dev/null 2>&1";
    ASSERT_EQ(std::system(chromium.c_str()), 0);
    int sw = 0, sh = 0;
    unsigned char* screen = stbi_load(shot.c_str(), &sw, &sh, &n, 3);
    ASSERT_NE(screen, nullptr);
    // The test card is colourful; the page around it is white and black text.
    long coloured = 0;
    for (long i = 0; i < static_cast<long>(sw) * sh; ++i) {
        const unsigned char* p = screen + 3 * i;
        const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
        coloured += hi - lo > 40;
    }
    stbi_image_free(screen);
    EXPECT_GT(coloured, kWidth * kHeight / 4);

    run.Terminate();
    EXPECT_EQ(run.Wait(30), 0);
    CSettings saved(home.string(), DefaultKeyDirectory());
    ASSERT_TRUE(saved.Load());
    EXPECT_GE(saved.m_nCounter, 3) << "SIGTERM saves the profile";
}

TEST_F(CHeadlessTest, SnapExitStatusSaysWhetherThePictureWasStored) {
    // The second device names a picture that does not exist, so there is nothing to store and the
    // status has to be 1.
    struct Case {
        const char* device;
        int nStatus;
    } cases[] = {{"test", 0}, {"file:/nonexistent/picture.jpg", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        CPictovaRun run({"--snap", "--home", (m_dir / "home").string(), "--device", c.device},
                        m_dir / "out.txt");
        EXPECT_EQ(run.Wait(60), c.nStatus) << ReadFile(m_dir / "out.txt");
    }
    // Stored by the first case; the failing second one must not have taken it away.
    EXPECT_TRUE(fs::exists(fs::path(m_strRoot) / "capture.jpg"));
}

// A run started from a folder it has no business in (a menu start: the home
// directory) leaves nothing there: the grab and save files go to the
// program directory's scratch/PROFILE, under their usual names.
TEST_F(CHeadlessTest, NothingIsWrittenIntoTheCurrentDirectory) {
    const fs::path cwd = m_dir / "elsewhere";
    fs::create_directories(cwd);
    fs::permissions(cwd, fs::perms::owner_read | fs::perms::owner_exec);
    for (const char* format : {"2", "0"}) { // JPEG, BMP
        SCOPED_TRACE(format);
        CSettings settings((m_dir / "home").string(), DefaultKeyDirectory());
        settings.Load();
        settings.m_nFormat = std::atoi(format);
        ASSERT_TRUE(settings.Save());
        CPictovaRun run({"--snap", "--home", (m_dir / "home").string(), "--device", "test"},
                        m_dir / "out.txt", cwd);
        EXPECT_EQ(run.Wait(60), 0) << ReadFile(m_dir / "out.txt");
        EXPECT_TRUE(fs::is_empty(cwd));
    }
    EXPECT_TRUE(fs::exists(fs::path(m_strRoot) / "capture.bmp"));
    // While a run goes on, its grab file is there under its own name.
    const fs::path grab = m_dir / "home" / "scratch" / "(default)" / "Pictova.BMP";
    CPictovaRun run({"--headless", "--home", (m_dir / "home").string(), "--device", "test"},
                    m_dir / "out.txt", cwd);
    for (int i = 0; i < 200 && !fs::exists(grab); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(fs::exists(grab)) << ReadFile(m_dir / "out.txt");
    EXPECT_TRUE(fs::is_empty(cwd));
    run.Terminate();
    EXPECT_EQ(run.Wait(30), 0);
    fs::permissions(cwd, fs::perms::owner_all);
}

TEST_F(CHeadlessTest, StartRemovesTheTemporariesOfAKilledRunOnly) {
    // A run killed while it held a temporary file of each kind.
    const pid_t dead = ::fork();
    if (dead == 0) {
        ::raise(SIGKILL);
        ::_exit(0);
    }
    ::waitpid(dead, nullptr, 0);
    const std::string deadTag = "-pictova-" + std::to_string(dead) + "-";
    const std::string liveTag = "-pictova-" + std::to_string(::getpid()) + "-";
    const fs::path home = m_dir / "home", tmp = m_dir / "tmp";
    fs::create_directories(tmp);
    fs::create_directories(m_dir / "keys" / "pictova");
    fs::create_directories(home / "Images");
    fs::create_directories(home / "scratch" / "(default)");
    fs::create_directories(m_strRoot);
    const std::vector<fs::path> stale{home / ("Pictova.CFG" + deadTag + "aB3xYz"),
                                      m_dir / "keys" / "pictova" /
                                          ("secret.key" + deadTag + "q1W2e3"),
                                      home / "Images" / (".Snap" + deadTag + "0a1b2c3d.tmp"),
                                      fs::path(m_strRoot) / (".Snap" + deadTag + "deadbeef.tmp"),
                                      home / "scratch" / "(default)" /
                                          ("Pictova.JPG" + deadTag + "3.tmp"),
                                      tmp / ("Snap" + deadTag + "AbC123")};
    const std::vector<fs::path> kept{home / ("Pictova.CFG" + liveTag + "aB3xYz"),
                                     tmp / ("Snap" + liveTag + "AbC123"), tmp / "Snap1a2B3c"};
    // Left ten minutes and a second ago: younger ones may be a writer's in
    // another PID namespace.
    const auto then = fs::file_time_type::clock::now() - std::chrono::seconds(601);
    for (const auto& files : {stale, kept})
        for (const auto& path : files) {
            std::ofstream(path) << "left behind";
            fs::last_write_time(path, then);
        }

    setenv("TMPDIR", tmp.c_str(), 1);
    CPictovaRun run({"--snap", "--home", home.string()}, m_dir / "out.txt");
    const int status = run.Wait(60);
    unsetenv("TMPDIR");
    EXPECT_EQ(status, 0) << ReadFile(m_dir / "out.txt");
    for (const auto& path : stale)
        EXPECT_FALSE(fs::exists(path)) << path;
    for (const auto& path : kept)
        EXPECT_TRUE(fs::exists(path)) << path;

    // The directories are read again only once a leftover could be stale.
    const fs::path later = tmp / ("Snap" + deadTag + "LaTeR1");
    std::ofstream(later) << "left behind";
    fs::last_write_time(later, then);
    const fs::path stamp = home / "scratch" / "(default)" / ".swept";
    for (const bool bStampAged : {false, true}) {
        if (bStampAged)
            fs::last_write_time(stamp, then);
        setenv("TMPDIR", tmp.c_str(), 1);
        CPictovaRun again({"--snap", "--home", home.string()}, m_dir / "out.txt");
        const int nStatus = again.Wait(60);
        unsetenv("TMPDIR");
        EXPECT_EQ(nStatus, 0) << ReadFile(m_dir / "out.txt");
        EXPECT_EQ(fs::exists(later), !bStampAged) << "stamp aged: " << bStampAged;
    }
}

TEST_F(CHeadlessTest, UnknownFormatStoresAndPublishesNothing) {
    const fs::path home = m_dir / "home";
    std::string strOutputDir;
    {
        CSettings settings(home.string(), DefaultKeyDirectory());
        settings.Load();
        settings.m_nFormat = 7;
        // Switched on so that a missing info file below means it was held back, not that it was
        // never asked for.
        settings.m_bWriteInfoFile = 1;
        ASSERT_TRUE(settings.Save());
        // Read from the settings object, since the directory is filled in there and not by the
        // test.
        strOutputDir = settings.m_strDirectory;
    }
    CPictovaRun run({"--snap", "--home", home.string()}, m_dir / "out.txt");
    EXPECT_EQ(run.Wait(60), 1);
    const std::string out = ReadFile(m_dir / "out.txt");
    EXPECT_NE(out.find("*** ERROR *** unknown picture format 7 "), std::string::npos) << out;
    EXPECT_EQ(out.find("Done capturing and saving image"), std::string::npos) << out;
    // With the error code a folder that does not exist gives an empty list instead of an
    // exception. Not creating the folder is as good a result here as leaving it empty.
    const auto files = [](const fs::path& dir) {
        std::vector<std::string> names;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir, ec))
            names.push_back(e.path().filename().string());
        return names;
    };
    EXPECT_EQ(files(strOutputDir), std::vector<std::string>{}) << "no picture, no info file";
    EXPECT_EQ(files(m_strRoot), std::vector<std::string>{}) << "no web copy";
}

TEST_F(CHeadlessTest, KeepCountLeavesTheNewestPicturesAndEverythingElse) {
    const fs::path home = m_dir / "home";
    std::string images;
    {
        CSettings settings(home.string(), DefaultKeyDirectory());
        settings.Load();
        settings.m_strFileName = "cam%P";
        settings.m_bIncludeExtension = 1;
        // Two pictures are to remain after each run.
        settings.m_nKeepCount = 2;
        ASSERT_TRUE(settings.Save());
        images = settings.m_strDirectory;
    }
    fs::create_directories(images);
    // Names close to the pattern: a single digit where the program writes four, and a picture name
    // with a further suffix. They must neither be removed nor counted.
    for (const char* name : {"notes.txt", "cam9.jpg", "cam0000.jpg.bak"})
        std::ofstream(fs::path(images) / name) << "mine";
    // Four separate runs, so the picture number has to pass from one to the next through the
    // profile. They store cam0000 to cam0003; the third run has to remove cam0000 and the fourth
    // cam0001.
    for (int i = 0; i < 4; ++i) {
        CPictovaRun run({"--snap", "--home", home.string(), "--device", "test"}, m_dir / "out.txt");
        ASSERT_EQ(run.Wait(60), 0) << ReadFile(m_dir / "out.txt");
    }
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(images))
        left.push_back(entry.path().filename().string());
    // A directory is listed in no particular order, so the names are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"cam0000.jpg.bak", "cam0002.jpg", "cam0003.jpg",
                                              "cam9.jpg", "notes.txt"}));
    // The file holds the output of the fourth run, in which one picture became too many.
    EXPECT_NE(ReadFile(m_dir / "out.txt")
                  .find("Archive: removed 1 old picture and 0 thumbnails (Keep Days 0, Keep "
                        "Count 2)."),
              std::string::npos)
        << ReadFile(m_dir / "out.txt");
}

TEST_F(CHeadlessTest, SnapUploadsToAnObjectStoreAndNeverShowsTheSecret) {
    // The store comes from the npm registry into the build, once.
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        const pid_t pid =
            SpawnProcess({PICTOVA_SOURCE_DIR "/scripts/setup-s3rver", PICTOVA_BINARY_DIR}, actions);
        // Starts as a failure: if the script could not be started the loop is skipped and the
        // check below still fails.
        int status = -1;
        // Waits again when a signal interrupts the call; any other outcome ends the loop.
        while (pid > 0 && ::waitpid(pid, &status, 0) == -1 && errno == EINTR) {
        }
        ASSERT_EQ(status, 0) << "scripts/setup-s3rver failed";
    }
    fs::create_directories(m_dir / "store");
    CS3TestServer store((m_dir / "store").string(), "cams");
    ASSERT_GT(store.Port(), 0);
    // Contains characters that URL encoding would change, and is distinctive enough that finding
    // it in a file cannot be a coincidence.
    const std::string secret = "e2e/Secret+Key-4711";
    const fs::path home = m_dir / "home";
    std::string picture;
    {
        // The program's key lives in $XDG_CONFIG_HOME/pictova.
        CSettings settings(home.string(), (m_dir / "keys" / "pictova").string());
        settings.Load();
        settings.m_bServerEnabled = 0;
        settings.m_bFtpEnabled = 1;
        // The scheme in the host field sends the upload to an object store; directory, user and
        // password then serve as key prefix, access key and secret.
        settings.m_strFtpHost = "s3+http://" + store.Endpoint() + "/cams";
        settings.m_strFtpDirectory = "cam1";
        settings.m_strFtpUser = CS3TestServer::kAccessKey;
        settings.m_strFtpPassword = secret;
        ASSERT_TRUE(settings.Save());
        // The local copy, against which the stored object is compared below.
        picture = settings.m_strDirectory + "/capture.jpg";
    }
    // Tracing is turned on because that is where a secret would be most likely to show up; the
    // searches below cover its file as well.
    CPictovaRun run({"--snap", "--trace", "9", "--home", home.string(), "--device", "test"},
                    m_dir / "out.txt");
    ASSERT_EQ(run.Wait(60), 0) << ReadFile(m_dir / "out.txt");
    const std::string out = ReadFile(m_dir / "out.txt");
    EXPECT_NE(out.find("S3: file transferred successfully."), std::string::npos) << out;

    // The path is made of bucket, directory setting and file name. The Host header gives the
    // store's own endpoint, including its port.
    const std::string answer =
        HttpGet(store.Port(), "/cams/cam1/capture.jpg", "Host: " + store.Endpoint() + "\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.", 0), 0u) << answer.substr(0, 200);
    // Compared inside EXPECT_TRUE so that a difference does not print two binary pictures into the
    // test output.
    EXPECT_TRUE(Body(answer) == ReadFile(picture))
        << "the stored object differs: " << answer.substr(0, 300);
    for (const fs::path& file : {m_dir / "out.txt", m_dir / "pictova.out", home / "Pictova.CFG"})
        EXPECT_EQ(ReadFile(file).find(secret), std::string::npos) << file;
    // ReadFile gives an empty string for a missing file, in which no secret would be found either.
    // This shows that the trace was written and the search above meant something.
    EXPECT_FALSE(ReadFile(m_dir / "pictova.out").empty());
}

TEST_F(CHeadlessTest, StopSignalEndsAnUploadThatNeverEnds) {
    // A store whose 200 answer trickles in for ever: only the stop ends it.
    CEndlessHttpServer store("HTTP/1.1 200 OK\r\nContent-Length: 100000000\r\n\r\n", "<");
    const fs::path home = m_dir / "home";
    {
        CSettings settings(home.string(), (m_dir / "keys" / "pictova").string());
        settings.Load();
        settings.m_bServerEnabled = 0;
        settings.m_bFtpEnabled = 1;
        settings.m_strFtpHost = "s3+http://" + store.Authority() + "/cams";
        settings.m_strFtpUser = "camera";
        settings.m_strFtpPassword = "secret";
        ASSERT_TRUE(settings.Save());
    }
    for (const char* pMode : {"--snap", "--headless"}) {
        SCOPED_TRACE(pMode);
        CPictovaRun run({pMode, "--home", home.string(), "--device", "test"}, m_dir / "out.txt");
        ASSERT_TRUE(WaitForLines("S3: storing to", 1, 30)) << ReadFile(m_dir / "out.txt");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        run.Terminate();
        const int status = run.Wait(5);
        const std::string out = ReadFile(m_dir / "out.txt");
        EXPECT_EQ(status, std::string(pMode) == "--snap" ? 1 : 0) << out;
        EXPECT_NE(out.find("S3: the upload was cancelled: the program is stopping."),
                  std::string::npos)
            << out;
    }
}

TEST_F(CHeadlessTest, UsersAddedFromStandardInputLogInWhereTheirRoleReaches) {
    const fs::path home = m_dir / "home";
    {
        CSettings settings(home.string(), DefaultKeyDirectory());
        settings.Load();
        settings.m_bMetrics = 1;
        settings.m_bLiveView = 1;
        settings.m_bControlPage = 1;
        ASSERT_TRUE(settings.Save());
    }
    ASSERT_TRUE(AddUsers(home));
    EXPECT_EQ(fs::status(home / "users").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadFile(home / "users").find("pass"), std::string::npos);

    // With users and no Access setting, every path needs a login.
    CPictovaRun run({"--headless", "--home", home.string()}, m_dir / "out.txt");
    ASSERT_TRUE(WaitForLines("Done capturing and saving image", 1, 30))
        << ReadFile(m_dir / "out.txt");
    const struct {
        const char* pPath;
        const char* pLogin; // "user:password", or none
        const char* pStatus;
    } cases[] = {
        {"/capture.jpg", nullptr, "HTTP/1.0 401 Unauthorized"},
        {"/capture.jpg", "ann:ann pass", "HTTP/1.0 200 OK"},
        {"/~status", "ann:ann pass", "HTTP/1.0 401 Unauthorized"},
        {"/~status", "root:root pass", "HTTP/1.0 200 OK"},
        {"/~metrics", "ann:ann pass", "HTTP/1.0 401 Unauthorized"},
        {"/~metrics", "root:root pass", "HTTP/1.0 200 OK"},
        // A scraper's account reads the metrics and nothing else.
        {"/~metrics", "scraper:scraper pass", "HTTP/1.0 200 OK"},
        {"/capture.jpg", "scraper:scraper pass", "HTTP/1.0 401 Unauthorized"},
        {"/live.jpg", "scraper:scraper pass", "HTTP/1.0 401 Unauthorized"},
        {"/~status", "scraper:scraper pass", "HTTP/1.0 401 Unauthorized"},
        {"/~control/", "scraper:scraper pass", "HTTP/1.0 401 Unauthorized"},
        {"/~control/", "root:root pass", "HTTP/1.0 200 OK"},
        // Last: a failed login makes the address wait before its next one
        // (the wait itself is the login gate's test, on a clock of its own).
        {"/capture.jpg", "ann:wrong", "HTTP/1.0 401 Unauthorized"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.pPath) + " " + (c.pLogin ? c.pLogin : "(none)"));
        // The Base64 of the logins, written out.
        static const std::map<std::string, std::string> kBasic = {
            {"ann:ann pass", "YW5uOmFubiBwYXNz"},
            {"root:root pass", "cm9vdDpyb290IHBhc3M="},
            {"scraper:scraper pass", "c2NyYXBlcjpzY3JhcGVyIHBhc3M="},
            {"ann:wrong", "YW5uOndyb25n"}};
        const std::string headers =
            c.pLogin ? "Authorization: Basic " + kBasic.at(c.pLogin) + "\r\n" : std::string();
        const std::string answer = HttpGet(m_nPort, c.pPath, headers);
        EXPECT_EQ(answer.substr(0, answer.find('\n')), c.pStatus);
    }
    // The status line comes from the server's thread, a moment after the answer.
    EXPECT_TRUE(WaitForLines("Web: the login as ann from 127.0.0.1 failed", 1, 10))
        << ReadFile(m_dir / "out.txt");
    EXPECT_EQ(
        CommandOutput(std::string(PICTOVA_EXE) + " --home " + home.string() + " --list-users"),
        "ann viewer\nroot admin\nscraper metrics\n");
}

namespace {

// The samples of a Prometheus text exposition, "name{labels}" -> value;
// empty with *pError set at the first line that breaks the format: a
// sample before its family's TYPE, a malformed name, label or value.
std::map<std::string, double> ParseExposition(const std::string& text, std::string* pError) {
    static const std::regex help(R"(# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .+)");
    static const std::regex type(R"(# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram))");
    static const std::regex sample(
        R"(([a-zA-Z_:][a-zA-Z0-9_:]*)(\{[a-zA-Z_][a-zA-Z0-9_]*="[^"\\]*"(,[a-zA-Z_][a-zA-Z0-9_]*="[^"\\]*")*\})? (\S+))");
    std::map<std::string, std::string> types;
    std::map<std::string, double> samples;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::smatch m;
        if (std::regex_match(line, m, help))
            continue;
        if (std::regex_match(line, m, type)) {
            types[m[1]] = m[2];
            continue;
        }
        char* pEnd = nullptr;
        if (std::regex_match(line, m, sample)) {
            std::string family = m[1];
            for (const char* suffix : {"_bucket", "_sum", "_count"})
                if (family.ends_with(suffix) && types.count(family.substr(
                                                    0, family.size() - std::strlen(suffix))))
                    family.resize(family.size() - std::strlen(suffix));
            const std::string value = m[4];
            const double d = std::strtod(value.c_str(), &pEnd);
            if (types.count(family) && *pEnd == '\0') {
                samples[std::string(m[1]) + std::string(m[2])] = d;
                continue;
            }
        }
        *pError = "not the text format: \"" + line + "\"";
        return {};
    }
    return samples;
}

int CountLines(const std::string& text, const std::string& start) {
    std::istringstream lines(text);
    int found = 0;
    for (std::string line; std::getline(lines, line);)
        found += line.rfind(start, 0) == 0;
    return found;
}

} // namespace

TEST_F(CHeadlessTest, MetricsCountTheCapturesMadeAndNeedAnAdmin) {
    const fs::path home = m_dir / "home";
    {
        CSettings settings(home.string(), DefaultKeyDirectory());
        settings.Load();
        settings.m_bMetrics = 1;
        settings.m_bLiveView = 1;
        ASSERT_TRUE(settings.Save());
    }
    ASSERT_TRUE(AddUsers(home));
    const std::string viewer = "Authorization: Basic YW5uOmFubiBwYXNz\r\n";
    const std::string admin = "Authorization: Basic cm9vdDpyb290IHBhc3M=\r\n";

    CPictovaRun run({"--headless", "--home", home.string()}, m_dir / "out.txt");
    ASSERT_TRUE(WaitForLines("Done capturing and saving image", 3, 40))
        << ReadFile(m_dir / "out.txt");
    for (const auto& [headers, status] :
         {std::pair{std::string(), "HTTP/1.0 401 Unauthorized"},
          std::pair{viewer, "HTTP/1.0 401 Unauthorized"}, std::pair{admin, "HTTP/1.0 200 OK"}}) {
        const std::string answer = HttpGet(m_nPort, "/~metrics", headers);
        EXPECT_EQ(answer.substr(0, answer.find('\n')), status) << headers;
    }
    // Two live frames, a picture and a miss for the server's figures.
    for (const char* path : {"/live.jpg", "/live.jpg", "/capture.jpg", "/no-such-file"})
        HttpGet(m_nPort, path, viewer);

    // The server counts a request once its answer has gone, and a capture
    // after its status line: a scrape right after an answer or amid a
    // capture may miss one. Scrapes are taken until one shows every request
    // above and no capture under way.
    const auto done = [&] {
        return CountLines(ReadFile(m_dir / "out.txt"), "Done capturing and saving image");
    };
    auto value = [](const std::map<std::string, double>& found, const std::string& key) {
        const auto it = found.find(key);
        return it == found.end() ? -1 : it->second;
    };
    int nBefore = 0, nAfter = 0;
    std::string answer, error;
    std::map<std::string, double> samples;
    for (int i = 0; i < 100; ++i) {
        nBefore = done();
        answer = HttpGet(m_nPort, "/~metrics", admin);
        nAfter = done();
        error.clear();
        samples = ParseExposition(Body(answer), &error);
        const double captures = value(samples, "pictova_captures_total");
        if (!error.empty() ||
            (value(samples, "pictova_web_requests_total{result=\"file_sent\"}") >= 1 &&
             value(samples, "pictova_web_requests_total{result=\"not_found\"}") >= 1 &&
             value(samples, "pictova_live_viewers") == 0 && nBefore == nAfter &&
             captures == nBefore &&
             value(samples, "pictova_capture_duration_seconds_count") == captures))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_NE(answer.find("\nContent-type: text/plain; version=0.0.4"), std::string::npos);
    ASSERT_TRUE(error.empty()) << error;
    struct {
        const std::map<std::string, double>& samples;
        const std::string& text;
        double at(const std::string& key) const {
            const auto it = samples.find(key);
            EXPECT_NE(it, samples.end()) << key << " missing from\n" << text;
            return it == samples.end() ? -1 : it->second;
        }
    } m{samples, answer};

    const double captures = m.at("pictova_captures_total");
    EXPECT_GE(captures, nBefore);
    EXPECT_LE(captures, nAfter);
    for (const char* reason : {"no_camera", "grab_failed", "store_failed", "no_directory"})
        EXPECT_EQ(m.at(std::string("pictova_capture_failures_total{reason=\"") + reason + "\"}"),
                  0)
            << reason;
    // Every completion is in the histogram, in ascending buckets.
    EXPECT_EQ(m.at("pictova_capture_duration_seconds_count"), captures);
    EXPECT_EQ(m.at("pictova_capture_duration_seconds_bucket{le=\"+Inf\"}"), captures);
    EXPECT_LE(m.at("pictova_capture_duration_seconds_bucket{le=\"0.05\"}"),
              m.at("pictova_capture_duration_seconds_bucket{le=\"60\"}"));
    EXPECT_GT(m.at("pictova_capture_duration_seconds_sum"), 0);
    EXPECT_EQ(m.at("pictova_uploads_total{protocol=\"ftp\",result=\"sent\"}"), 0);
    EXPECT_GE(m.at("pictova_live_frames_sent_total"), 2);
    EXPECT_EQ(m.at("pictova_live_viewers"), 0);
    EXPECT_GE(m.at("pictova_web_requests_total{result=\"file_sent\"}"), 1);
    EXPECT_EQ(m.at("pictova_web_requests_total{result=\"not_found\"}"), 1);
    EXPECT_EQ(m.at("pictova_web_requests_total{result=\"login_asked\"}"), 2);
    EXPECT_EQ(m.at("pictova_camera_reconnects_total"), 0);
}

TEST_F(CHeadlessTest, MqttPublishesTakesCommandsAndRidesOutTheBroker) {
    const fs::path home = m_dir / "home";
    const CReservedPort brokerPort; // the broker's, across its restart
    const int nBrokerPort = brokerPort.Port();
    CMosquittoBroker broker(m_dir, nBrokerPort);
    broker.Start();
    // Left on the broker by someone long ago: not a command to this run.
    broker.Publish("pictova/default/set/stop", "PRESS", "-r");
    {
        CSettings settings(home.string(), DefaultKeyDirectory());
        settings.Load();
        settings.m_strMqttHost = broker.Url();
        ASSERT_TRUE(settings.Save());
    }
    CPictovaRun run({"--headless", "--home", home.string()}, m_dir / "out.txt");
    ASSERT_TRUE(WaitForLines("MQTT: connected to 127.0.0.1", 1, 20)) << ReadFile(m_dir / "out.txt");
    ASSERT_TRUE(WaitForLines("Done capturing and saving image", 2, 30));

    // Retained: a subscriber that comes later sees them all at once.
    const std::string seen =
        broker.Subscribe("-t 'pictova/default/#' -t 'homeassistant/#'", 10, 10);
    EXPECT_NE(seen.find("pictova/default/availability online"), std::string::npos) << seen;
    EXPECT_NE(seen.find("pictova/default/picture \xff\xd8"), std::string::npos) << "a JPEG";
    EXPECT_NE(seen.find("pictova/default/state {\"time\":\""), std::string::npos) << seen;
    EXPECT_NE(seen.find("\"result\":\"stored\",\"upload\":\"off\"}"), std::string::npos) << seen;
    for (const char* config :
         {"homeassistant/camera/pictova_default/picture/config {\"name\":\"Picture\"",
          "homeassistant/sensor/pictova_default/last_capture/config",
          "homeassistant/sensor/pictova_default/upload/config",
          "homeassistant/button/pictova_default/snap/config",
          "homeassistant/button/pictova_default/start/config",
          "homeassistant/button/pictova_default/stop/config"})
        EXPECT_NE(seen.find(config), std::string::npos) << config;
    EXPECT_EQ(CountLines(ReadFile(m_dir / "out.txt"), "MQTT: stop"), 0) << "the stale stop";
    broker.ClearRetained("pictova/default/set/stop");

    const auto done = [&] {
        return CountLines(ReadFile(m_dir / "out.txt"), "Done capturing and saving image");
    };
    // Running, 10,000 snaps a second for 2 s leave the captures' interval
    // alone: the times at which each capture is seen done.
    std::vector<std::chrono::steady_clock::time_point> doneAt;
    std::atomic<bool> bFlooding{true};
    std::thread watcher([&] {
        for (int n = done(); bFlooding;) {
            const int now = done();
            for (; n < now; ++n)
                doneAt.push_back(std::chrono::steady_clock::now());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    broker.Flood("pictova/default/set/snap", 10000, 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    bFlooding = false;
    watcher.join();
    ASSERT_GE(doneAt.size(), 3u) << ReadFile(m_dir / "out.txt");
    for (size_t i = 1; i < doneAt.size(); ++i)
        EXPECT_LT(std::chrono::duration<double>(doneAt[i] - doneAt[i - 1]).count(), 2.5)
            << "capture " << i << " of an interval of 1 s";

    // Stopped, such a flood is Snap now at most once a second.
    broker.Publish("pictova/default/set/stop", "PRESS");
    ASSERT_TRUE(WaitForLines("MQTT: stop", 1, 10)) << ReadFile(m_dir / "out.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    const int nStopped = done();
    broker.Flood("pictova/default/set/snap", 10000, 2);
    ASSERT_TRUE(WaitForLines("Done capturing and saving image", nStopped + 1, 10));
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    EXPECT_LE(done(), nStopped + 3) << "the flood counts once a second";

    // The broker goes away mid-cycle: captures go on, and it comes back.
    broker.Publish("pictova/default/set/start", "PRESS");
    ASSERT_TRUE(WaitForLines("MQTT: start", 1, 10));
    broker.Stop();
    const int nBefore = done();
    ASSERT_TRUE(WaitForLines("Done capturing and saving image", nBefore + 2, 20));
    EXPECT_TRUE(WaitForLines("MQTT: lost the broker 127.0.0.1", 1, 5));
    broker.Start();
    ASSERT_TRUE(WaitForLines("MQTT: connected to 127.0.0.1", 2, 20)) << ReadFile(m_dir / "out.txt");
    EXPECT_EQ(CountLines(ReadFile(m_dir / "out.txt"), "MQTT: lost the broker"), 1);
    const std::string again = broker.Subscribe("-t pictova/default/state", 1, 10);
    EXPECT_NE(again.find("pictova/default/state {\"time\":\""), std::string::npos) << again;

    run.Terminate();
    EXPECT_EQ(run.Wait(30), 0);
}

TEST_F(CHeadlessTest, AnMqttBrokerThatNeverAnswersHoldsUpNoCapture) {
    const fs::path home = m_dir / "home";
    CFakeMqttBroker mute(CFakeMqttBroker::EMode::Mute);
    {
        CSettings settings(home.string(), DefaultKeyDirectory());
        settings.Load();
        settings.m_strMqttHost = mute.Url();
        ASSERT_TRUE(settings.Save());
    }
    CPictovaRun run({"--headless", "--home", home.string()}, m_dir / "out.txt");
    const std::string line = "MQTT: 127.0.0.1:" + std::to_string(mute.Port()) +
                             " accepted the connection but did not answer within 10 s";
    ASSERT_TRUE(WaitForLines(line, 1, 20)) << ReadFile(m_dir / "out.txt");
    // Ten seconds of a 1 s interval went by meanwhile.
    EXPECT_GE(CountLines(ReadFile(m_dir / "out.txt"), "Done capturing and saving image"), 7);
    for (int i = 0; i < 100 && mute.Accepted().size() < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(mute.Accepted().size(), 2u) << "tried again after a second";
    ASSERT_TRUE(WaitForLines("Done capturing and saving image", 10, 10));
    EXPECT_EQ(CountLines(ReadFile(m_dir / "out.txt"), "MQTT:"), 1) << ReadFile(m_dir / "out.txt");

    run.Terminate();
    EXPECT_EQ(run.Wait(30), 0);
}

TEST_F(CHeadlessTest, AnMqttBrokerThatHangsUpAtEveryPublishIsOneOutage) {
    const fs::path home = m_dir / "home";
    CFakeMqttBroker dropping(CFakeMqttBroker::EMode::DropAtPublish);
    {
        CSettings settings(home.string(), DefaultKeyDirectory());
        settings.Load();
        settings.m_strMqttHost = dropping.Url();
        ASSERT_TRUE(settings.Save());
    }
    CPictovaRun run({"--headless", "--home", home.string()}, m_dir / "out.txt");
    ASSERT_TRUE(WaitForLines("MQTT: lost the broker 127.0.0.1", 1, 20))
        << ReadFile(m_dir / "out.txt");
    const auto done = [&] {
        return CountLines(ReadFile(m_dir / "out.txt"), "Done capturing and saving image");
    };
    // Eight seconds of a 1 s interval, while the broker takes each new
    // connection and drops it again (after 1, 2 and 4 s of back-off).
    const int nBefore = done();
    std::this_thread::sleep_for(std::chrono::seconds(8));
    EXPECT_GE(done() - nBefore, 6) << ReadFile(m_dir / "out.txt");
    EXPECT_GE(dropping.Accepted().size(), 3u);
    EXPECT_LE(dropping.Accepted().size(), 5u) << "attempts back off";
    // Each connection got as far as its first message (the last one may be
    // on its way).
    EXPECT_GE(dropping.PublishesSeen(), static_cast<int>(dropping.Accepted().size()) - 1);
    EXPECT_EQ(CountLines(ReadFile(m_dir / "out.txt"), "MQTT:"), 2) << ReadFile(m_dir / "out.txt");

    run.Terminate();
    EXPECT_EQ(run.Wait(30), 0);
}

TEST_F(CHeadlessTest, ReportIsWrittenIntoTheProgramDirectoryWithoutThePassword) {
    const fs::path home = m_dir / "home";
    {
        CSettings settings(home.string(), DefaultKeyDirectory());
        settings.Load();
        // Sealed into the profile by Save; the second block below opens it again in a new object.
        settings.m_strFtpPassword = "Sesame-4711";
        settings.SetUserName("Ann Example");
        ASSERT_TRUE(settings.Save());
    }
    {
        // The program can open what was sealed: the report has the password
        // at hand and must leave it out.
        CSettings settings(home.string(), DefaultKeyDirectory());
        settings.Load();
        // Without this the test could pass merely because the password was never available to the
        // program.
        ASSERT_EQ(settings.m_strFtpPassword, "Sesame-4711");
    }
    CPictovaRun run({"--report", "--home", home.string(), "--device", "test"}, m_dir / "out.txt");
    ASSERT_EQ(run.Wait(60), 0) << ReadFile(m_dir / "out.txt");

    const std::string out = ReadFile(m_dir / "out.txt");
    // The report's name is not known in advance, so it is taken from the output, where the program
    // prints the full path.
    const auto start = out.find(home.string() + "/pictova-diagnostics-");
    ASSERT_NE(start, std::string::npos) << out;
    // From the start of the path up to and including ".txt". With the path at 10 and ".txt" at 50
    // the length is 50 + 4 - 10 = 44.
    const std::string path = out.substr(start, out.find(".txt", start) + 4 - start);
    const std::string report = ReadFile(path);
    // The user name shows that settings did reach the report, and the end mark that it is
    // complete. Only then does the missing password say anything.
    EXPECT_NE(report.find("Ann Example"), std::string::npos);
    EXPECT_NE(report.find("*** END ***"), std::string::npos);
    EXPECT_EQ(report.find("Sesame-4711"), std::string::npos);
}

// A person edits the profile file while the cycle runs: the program's save at
// exit keeps the edit and writes only its own change (the counter); SIGHUP
// takes the edit in at once, and the counter goes on from where it was.
TEST_F(CHeadlessTest, HandEditsOfTheProfileSurviveTheRunAndAReload) {
    const fs::path home = m_dir / "home";
    // Counts as WaitForLines does but without waiting, for the exact number of captures at one
    // moment.
    auto countLines = [&](const std::string& text) {
        std::istringstream lines(ReadFile(m_dir / "out.txt"));
        int found = 0;
        for (std::string line; std::getline(lines, line);)
            found += line.rfind(text, 0) == 0;
        return found;
    };
    {
        // Each picture its own name: every capture counts.
        CSettings settings(home.string(), DefaultKeyDirectory());
        settings.Load();
        settings.m_strFileName = "capture%c.jpg";
        ASSERT_TRUE(settings.Save());
    }
    // The first round ends the run with the edit unread, the second has it read in while running.
    // Each round starts its own run, which empties out.txt, so the counts below cover that round
    // alone.
    for (const bool bReload : {false, true}) {
        SCOPED_TRACE(bReload ? "SIGHUP, then stop" : "stop");
        int nCounterAtStart = 0;
        {
            CSettings settings(home.string(), DefaultKeyDirectory());
            settings.Load();
            // Read again in each round, because the first one has already moved the counter on.
            nCounterAtStart = settings.m_nCounter;
        }
        CPictovaRun run({"--headless", "--home", home.string()}, m_dir / "out.txt");
        ASSERT_TRUE(WaitForLines("Done capturing and saving image", 1, 30))
            << ReadFile(m_dir / "out.txt");
        // Different in the two rounds, so the second cannot pass on text that the first left in
        // the profile.
        const std::string strEdited = bReload ? "Edited, then read again" : "Edited by hand";
        {
            // Saves while the program is running and holds older values in memory, which its own
            // save at exit must not put back.
            CSettings person(home.string(), DefaultKeyDirectory());
            person.Load();
            person.m_strCaptionText = strEdited;
            person.m_nThumbnailWidth = 77;
            ASSERT_TRUE(person.Save());
        }
        if (bReload) {
            ::kill(run.Pid(), SIGHUP);
            ASSERT_TRUE(WaitForLines("Profile read again from", 1, 30))
                << ReadFile(m_dir / "out.txt");
            // Taken after the reload, so waiting for one more line proves that the cycle goes on
            // with the profile it has just read.
            const int nDone = countLines("Done capturing and saving image");
            ASSERT_TRUE(WaitForLines("Done capturing and saving image", nDone + 1, 30));
        }
        run.Terminate();
        // The program saves at its end, so the profile may be read only after it has gone.
        ASSERT_EQ(run.Wait(30), 0) << ReadFile(m_dir / "out.txt");

        CSettings after(home.string(), DefaultKeyDirectory());
        ASSERT_TRUE(after.Load());
        EXPECT_EQ(after.m_strCaptionText, strEdited);
        EXPECT_EQ(after.m_nThumbnailWidth, 77);
        // With a counter of 4 at the start and three captures in the output, the profile must say
        // 7. A smaller number would mean that the edit or the reload had set the counter back.
        EXPECT_EQ(after.m_nCounter,
                  nCounterAtStart + countLines("Done capturing and saving image"))
            << "one count per capture of this run";
    }
}

// What a service meets on a badly set up machine ends the run with one line
// that says why and status 1, never with a test card published as a picture.
TEST_F(CHeadlessTest, BadSetupEndsTheRunWithOneLineThatSaysWhy) {
    const std::string home = (m_dir / "home").string();
    int nHeldPort = 0;
    // Holds a port for the whole test: bound here, put into listening state below and closed after
    // the last case, so the program cannot get it.
    const int heldFd = BindLoopbackSocket(nHeldPort);
    ASSERT_GE(heldFd, 0);
    ASSERT_EQ(::listen(heldFd, 1), 0);
    {
        CSettings settings(home, DefaultKeyDirectory());
        settings.Load();
        settings.m_nServerPort = nHeldPort;
        ASSERT_TRUE(settings.Save());
    }
    // line is the beginning of the message to be found. The cases share one home except for the
    // second, whose program directory is the thing that is wrong.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {"unknown profile", {"--headless", "--home", home, "--profile", "nosuch"},
         "pictova: No profile named \"nosuch\""},
        // Nobody, root included, makes files in /proc/self.
        {"program directory not writable", {"--snap", "--home", "/proc/self", "--device", "test"},
         "pictova: Cannot use the program directory /proc/self/"},
        {"port in use", {"--headless", "--home", home, "--device", "test"},
         "*** ERROR *** the web server cannot listen on port " + std::to_string(nHeldPort)},
        {"auto without a camera", {"--snap", "--home", home, "--device", "auto"},
         "Camera: no camera was found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // With a real camera the automatic choice would succeed, so this case makes sense only on
        // a machine without one. The skip is printed so that it does not pass unnoticed.
        if (c.args.back() == "auto" && fs::exists("/dev/video0")) {
            std::printf("skipped \"%s\": this machine has a camera\n", c.name);
            continue;
        }
        CPictovaRun run(c.args, m_dir / "out.txt");
        EXPECT_EQ(run.Wait(30), 1) << ReadFile(m_dir / "out.txt");
        // The run has ended by now and its output is complete, so one second is ample.
        EXPECT_TRUE(WaitForLines(c.line, 1, 1)) << ReadFile(m_dir / "out.txt");
    }
    ::close(heldFd);
    EXPECT_FALSE(fs::exists(fs::path(m_strRoot) / "capture.jpg")) << "nothing was published";
}

// Under a service manager (NOTIFY_SOCKET) the run says READY=1 once the cycle
// and the web server are up, STATUS= after each capture, RELOADING=1 and
// READY=1 around a reload (SIGHUP) and STOPPING=1 at SIGTERM.
TEST_F(CHeadlessTest, TellsTheServiceManagerHowItStands) {
    const std::string strSocket = (m_dir / "notify").string();
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(strSocket.size(), sizeof addr.sun_path);
    std::memcpy(addr.sun_path, strSocket.c_str(), strSocket.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);

    ::setenv("NOTIFY_SOCKET", strSocket.c_str(), 1);
    CPictovaRun run({"--headless", "--home", (m_dir / "home").string()}, m_dir / "out.txt");
    ::unsetenv("NOTIFY_SOCKET");

    std::vector<std::string> messages;
    // The messages until one begins with prefix (within 30 s).
    auto receiveUntil = [&](const std::string& prefix) {
        for (int i = 0; i < 300; ++i) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) != 1)
                continue;
            char buffer[1024];
            const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
            messages.emplace_back(buffer, n > 0 ? static_cast<size_t>(n) : 0);
            if (messages.back().rfind(prefix, 0) == 0)
                return true;
        }
        return false;
    };
    ASSERT_TRUE(receiveUntil("READY=1"));
    EXPECT_TRUE(WaitForLines("Web server listening on port " + std::to_string(m_nPort), 1, 1))
        << "the server was up before: " << ReadFile(m_dir / "out.txt");
    ASSERT_TRUE(receiveUntil("STATUS=Last picture "));
    const std::string& status = messages.back();
    EXPECT_NE(status.find(std::to_string(kWidth) + "x" + std::to_string(kHeight) + ", "),
              std::string::npos)
        << status;
    ::kill(run.Pid(), SIGHUP);
    ASSERT_TRUE(receiveUntil("RELOADING=1\nMONOTONIC_USEC="));
    ASSERT_TRUE(receiveUntil("READY=1"));
    EXPECT_TRUE(WaitForLines("Profile read again from ", 1, 5)) << ReadFile(m_dir / "out.txt");
    run.Terminate();
    ASSERT_TRUE(receiveUntil("STOPPING=1"));
    EXPECT_EQ(run.Wait(30), 0);
    ::close(fd);
}

// A service whose camera is not there keeps running and waits for it: a
// camera node that comes and goes as fast as the tries see it gives one
// line per change, and the tries leave no descriptor or thread behind.
TEST_F(CHeadlessTest, AServiceWaitsForItsCameraWithoutRestartsOrLeaks) {
    const fs::path camera = m_dir / "cam";
    CPictovaRun run({"--headless", "--home", (m_dir / "home").string(), "--device",
                     "v4l2:" + camera.string()},
                    m_dir / "out.txt");
    ASSERT_TRUE(WaitForLines("Waiting for the camera", 1, 30)) << ReadFile(m_dir / "out.txt");
    auto count = [&](const char* what) { return FewestEntries(run.Pid(), what); };
    auto reasons = [&] {
        std::istringstream lines(ReadFile(m_dir / "out.txt"));
        std::vector<std::string> found;
        for (std::string line; std::getline(lines, line);)
            if (line.find(camera.string()) != std::string::npos)
                found.push_back(line);
        return found;
    };
    // Not a camera, then none: two reasons the device layer tells apart.
    // Each change stays until a try has seen it (they come every second):
    // on a loaded machine a change made and undone between two tries would
    // be no line at all.
    auto toggle = [&](int n) {
        const size_t nBefore = reasons().size();
        if (n % 2 == 0)
            fs::create_symlink("/dev/null", camera);
        else
            fs::remove(camera);
        for (int i = 0; i < 300 && reasons().size() == nBefore; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    toggle(0);
    toggle(1);
    const auto fds = count("fd");
    const auto threads = count("task");
    constexpr int kChanges = 6;
    for (int n = 2; n < kChanges; ++n)
        toggle(n);
    EXPECT_EQ(count("fd"), fds);
    EXPECT_EQ(count("task"), threads);
    EXPECT_EQ(run.Wait(0), -1) << "still running";

    // The first try's line, then one per change, never the same reason
    // twice in a row.
    const std::vector<std::string> seen = reasons();
    EXPECT_EQ(seen.size(), static_cast<size_t>(kChanges + 1)) << ReadFile(m_dir / "out.txt");
    EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end())
        << ReadFile(m_dir / "out.txt");
    EXPECT_FALSE(fs::exists(fs::path(m_strRoot) / "capture.jpg"));
    run.Terminate();
    EXPECT_EQ(run.Wait(30), 0);
}

#ifdef FAKECAM_LIBRARY
// A camera unplugged under a running service and plugged in again: the run
// goes on, says each change once, takes pictures again once it is back, and
// holds no more descriptors or threads than before.
TEST_F(CHeadlessTest, AServiceRidesOutAnUnpluggedCamera) {
    ::setenv("LD_PRELOAD", FAKECAM_LIBRARY, 1);
    ::setenv("FAKECAM_HOOK", "syscall", 1);
    ::setenv("FAKECAM_UNPLUG_AFTER", "8", 1);
    ::setenv("FAKECAM_REPLUG_MS", "2500", 1);
    CPictovaRun run({"--headless", "--home", (m_dir / "home").string(), "--device",
                     "v4l2:/dev/video0"},
                    m_dir / "out.txt");
    for (const char* name :
         {"LD_PRELOAD", "FAKECAM_HOOK", "FAKECAM_UNPLUG_AFTER", "FAKECAM_REPLUG_MS"})
        ::unsetenv(name);
    auto count = [&](const char* what) { return FewestEntries(run.Pid(), what); };
    ASSERT_TRUE(WaitForLines("Done capturing and saving image", 1, 30))
        << ReadFile(m_dir / "out.txt");
    const auto fds = count("fd");
    const auto threads = count("task");
    // The lines that name the camera: it is gone, it is back.
    auto countLines = [&](const std::string& text) {
        std::istringstream lines(ReadFile(m_dir / "out.txt"));
        int n = 0;
        for (std::string line; std::getline(lines, line);)
            n += line.find(text) != std::string::npos;
        return n;
    };
    for (int i = 0; i < 600 && countLines("/dev/video0") < 2; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const int nDone = countLines("Done capturing and saving image");
    EXPECT_TRUE(WaitForLines("Done capturing and saving image", nDone + 2, 30))
        << "pictures again once the camera is back: " << ReadFile(m_dir / "out.txt");
    EXPECT_EQ(count("fd"), fds);
    EXPECT_EQ(count("task"), threads);
    EXPECT_EQ(countLines("/dev/video0"), 2) << "gone, then back: " << ReadFile(m_dir / "out.txt");
    run.Terminate();
    EXPECT_EQ(run.Wait(30), 0);
}
#endif

// `pictova` with no mode flag hands its command line to pictova-desktop
// beside it; without one it says so and which flags work.
TEST_F(CHeadlessTest, NoModeFlagStartsTheDesktopProgramBesideIt) {
    const fs::path desktop = fs::path(PICTOVA_EXE).parent_path() / "pictova-desktop";
    // This half runs only where the desktop program has been built. With no display in the
    // environment it cannot open a window, so it ends by itself with status 2.
    if (fs::exists(desktop)) {
        ::unsetenv("DISPLAY");
        ::unsetenv("WAYLAND_DISPLAY");
        ::unsetenv("QT_QPA_PLATFORM");
        CPictovaRun run({"--home", (m_dir / "home").string()}, m_dir / "out.txt");
        EXPECT_EQ(run.Wait(30), 2);
        EXPECT_TRUE(WaitForLines("pictova: no display to open the window on", 1, 1))
            << ReadFile(m_dir / "out.txt");
    }
    // A copy of pictova alone in a folder finds no desktop program.
    const fs::path alone = m_dir / "alone";
    fs::create_directories(alone);
    // Copied into an empty folder because the desktop program is looked for beside the executable,
    // wherever that may be.
    fs::copy_file(PICTOVA_EXE, alone / "pictova");
    const std::string command = (alone / "pictova").string() + " >" +
                                (m_dir / "alone.txt").string() + " 2>&1";
    const int status = std::system(command.c_str());
    // std::system returns a wait status, from which the exit status has to be extracted before it
    // is compared.
    EXPECT_EQ(WEXITSTATUS(status), 2);
    EXPECT_NE(ReadFile(m_dir / "alone.txt")
                  .find("pictova: cannot start the desktop program " +
                        (alone / "pictova-desktop").string()),
              std::string::npos)
        << ReadFile(m_dir / "alone.txt");
}
