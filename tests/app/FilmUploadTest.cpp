// SPDX-License-Identifier: GPL-3.0-or-later
// A closed film goes through the real upload job to the loopback FTP server
// and object store of the upload tests: it arrives under its own name with
// its bytes, and a server that cannot be reached costs one line while the
// cycle goes on.
#include "CycleFixture.h"
#include "FtpTestServer.h"
#include "Loopback.h"
#include "ModuleDirScope.h"
#include "S3TestServer.h"

#include "FtpUpload.h"
#include "FtpView.h"

#include <chrono>
#include <thread>

namespace fs = std::filesystem;

namespace {

std::string ReadFile(const std::string& strPath) {
    std::ifstream in(strPath, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The upload job itself, on the test thread when the loop runs it.
class CUploadingServices : public CRecordingServices {
public:
    using CRecordingServices::CRecordingServices;
    void StartUpload(const CSettings& settings, const SCaptureRecord& record,
                     const SFrameHooks& frame) override {
        auto view = std::make_shared<CHookView>(frame);
        CFtpJob job;
        job.m_pOwnSettings = std::make_shared<const CSettings>(settings);
        job.m_pSettings = job.m_pOwnSettings.get();
        job.m_strOutputPath = record.strOutputPath;
        job.m_pView = view.get();
        job.m_pClock = &frame.clock;
        job.m_fnDone = frame.uploadDone;
        job.m_options.m_nConnectTimeoutSec = 5;
        job.m_options.m_nLowSpeedTimeSec = 5;
        frame.loop.StartThread([job, view]() mutable { FtpThreadProc(job); });
    }

private:
    class CHookView : public IFtpView {
    public:
        explicit CHookView(const SFrameHooks& frame) : m_status(frame.status) {}
        void ShowStatus(const std::string& strText) override { m_status(strText); }
        void SetTitle(const std::string&) override {}

    private:
        std::function<void(const std::string&)> m_status;
    };
};

// A loopback port that refuses every connection: bound, never listening,
// and kept so no server can take it meanwhile.
class CRefusingPort {
public:
    CRefusingPort() : m_fd(BindLoopbackSocket(m_nPort)) {}
    ~CRefusingPort() { ::close(m_fd); }
    CRefusingPort(const CRefusingPort&) = delete;
    CRefusingPort& operator=(const CRefusingPort&) = delete;
    int Port() const { return m_nPort; }

private:
    int m_nPort = 0;
    int m_fd;
};

class FilmUploadTest : public CCycleTest {
protected:
    void SetUp() override {
        CCycleTest::SetUp();
        m_services =
            std::make_unique<CUploadingServices>(m_log, *m_pSettings, (m_dir / "Images").string());
        CSettings& s = *m_pSettings;
        s.m_bTimelapseEnabled = 1;
        s.m_strTimelapsePeriod = "hour";
        s.m_strTimelapseName = "film_%h.mp4";
        s.m_bFtpEnabled = 1;
        s.m_nRasUseNetwork = 0;
        s.m_bClockSync = 0;
    }

    // Three pictures in the ten o'clock hour, then one at eleven, which
    // closes the hour's film; the loop runs until nothing more comes of it.
    std::string CaptureAnHour() {
        CMainFrame& frame = MakeFrame();
        Device().m_nPictureWidth = 64;
        Device().m_nPictureHeight = 48;
        frame.Start();
        TickFor(30000);
        m_clock.SetNow(kFriday10h + 3600);
        TickFor(10000);
        const std::string film = m_pSettings->m_strDirectory + "/film_10.mp4";
        // The worker joins the film on its own thread, then posts its upload.
        for (int n = 0; n < 500 && m_log.With("status:FTP thread done").size() < 5; ++n) {
            m_loop.RunPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return film;
    }

    CModuleDirScope m_modules{PICTOVA_BINARY_DIR "/lib/pictova/modules"};
};

} // namespace

TEST_F(FilmUploadTest, TheClosedFilmArrivesUnderItsOwnNameOrTheFailureIsOneLine) {
    enum class EServer { Ftp, S3 };
    struct SCase {
        const char* pszWhat;
        EServer server;
        bool bReachable;
        const char* pszFailure; // the line of an unreachable server
        int nFailures;          // how often it comes
    } cases[] = {
        {"FTP", EServer::Ftp, true, nullptr, 0},
        {"S3", EServer::S3, true, nullptr, 0},
        // Four pictures and the film.
        {"FTP server not there", EServer::Ftp, false, "FTP: failed to connect to host!", 5},
        {"object store not there", EServer::S3, false, "S3: failed to store cam1/film_10.mp4: ", 1},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        SetUp();
        const std::string root = (m_dir / "ftp-root").string();
        fs::create_directories(root);
        std::unique_ptr<CFtpTestServer> ftp;
        std::unique_ptr<CS3TestServer> store;
        const CRefusingPort refusing;
        std::string endpoint = "127.0.0.1:" + std::to_string(refusing.Port());
        CSettings& s = *m_pSettings;
        if (c.server == EServer::Ftp) {
            if (c.bReachable) {
                ftp = std::make_unique<CFtpTestServer>(root, (m_dir / "ftp.log").string());
                ASSERT_GT(ftp->Port(), 0) << "FTP test server did not start";
                endpoint = ftp->Host();
            }
            s.m_strFtpHost = endpoint;
            s.m_strFtpUser = "cam";
            s.m_strFtpPassword = CFtpTestServer::Password();
            s.m_strFtpDirectory = "/";
        } else {
            if (c.bReachable) {
                store = std::make_unique<CS3TestServer>((m_dir / "store").string(), "cams");
                ASSERT_GT(store->Port(), 0) << "s3rver did not start";
                endpoint = store->Endpoint();
            }
            s.m_strFtpHost = "s3+http://" + endpoint + "/cams";
            s.m_strFtpUser = CS3TestServer::kAccessKey;
            s.m_strFtpPassword = "film-upload-secret";
            s.m_strFtpDirectory = "cam1";
        }

        const std::string film = CaptureAnHour();
        ASSERT_TRUE(fs::exists(film));
        const std::string bytes = ReadFile(film);
        if (c.bReachable && c.server == EServer::Ftp) {
            EXPECT_EQ(ReadFile(root + "/film_10.mp4"), bytes);
        } else if (c.bReachable) {
            const SStoredObject object =
                ReadStoredObject("http://" + endpoint + "/cams/cam1/film_10.mp4");
            EXPECT_EQ(object.status, 200);
            EXPECT_EQ(object.body, bytes);
            EXPECT_EQ(object.Header("content-type"), "video/mp4");
            // A film of its own name each hour: the store's default caching,
            // whatever the pictures' fixed name gets.
            EXPECT_EQ(object.Header("cache-control"), "(absent)");
        } else {
            const auto lines = m_log.With("status:");
            const auto failures =
                std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
                    return line.rfind(c.pszFailure, 0) == 0;
                });
            EXPECT_EQ(failures, c.nFailures);
        }
        // The cycle goes on: the next picture is taken and uploaded.
        const int nBefore = Captures();
        TickFor(10000);
        m_loop.RunPending();
        EXPECT_EQ(Captures(), nBefore + 1);
        m_pFrame->Stop();
        TearDown();
    }
}
