// SPDX-License-Identifier: GPL-3.0-or-later
// The URL calls and programs around a capture, against a real HTTP server on
// loopback and real shell commands.
#include "CycleFixture.h"
#include "FakeDialUpProvider.h"
#include "Loopback.h"
#include "PictovaApp.h"
#include "ProgramServices.h"

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Answers each request with a short page and logs its request line.
class CLoopbackHttpServer {
public:
    explicit CLoopbackHttpServer(CEventLog& log) : m_log(log) {
        m_fd = BindLoopbackSocket(m_nPort);
        ::listen(m_fd, 8);
        m_thread = std::thread([this] { Serve(); });
    }
    ~CLoopbackHttpServer() {
        m_bStop = true;
        m_thread.join();
        ::close(m_fd);
    }
    int Port() const { return m_nPort; }

private:
    void Serve() {
        // Bounded: at most 20 connections, and it polls for the stop flag.
        for (int served = 0; served < 20 && !m_bStop;) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept(m_fd, nullptr, nullptr);
            if (c < 0)
                continue;
            ++served;
            std::string request;
            char buf[1024];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd q{c, POLLIN, 0};
                if (::poll(&q, 1, 2000) <= 0)
                    break;
                const ssize_t n = ::read(c, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, static_cast<size_t>(n));
            }
            const std::string line = request.substr(0, request.find("\r\n"));
            m_log.Add("http:" + line.substr(0, line.rfind(' '))); // without the version
            const char reply[] = "HTTP/1.0 200 OK\r\nContent-Length: 2\r\n\r\nok";
            [[maybe_unused]] ssize_t w = ::write(c, reply, sizeof reply - 1);
            ::close(c);
        }
    }

    CEventLog& m_log;
    int m_fd = -1;
    int m_nPort = 0;
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

// The program's own URL call, shell and parameter codes with a scripted
// device and a fixed output name.
class CRealControlServices : public CProgramServices {
public:
    CRealControlServices(CPictovaApp& app, CEventLog& log, std::string strOutput)
        : CProgramServices(app), m_log(log), m_strOutput(std::move(strOutput)) {}
    std::unique_ptr<ICaptureDevice> CreateCaptureDevice(CSettings&, const SFrameHooks&) override {
        return std::make_unique<CScriptedDevice>(m_log);
    }
    SCaptureRecord CreateOutputName(CSettings&, const SCaptureRecord& record,
                                    const SFrameHooks&) override {
        SCaptureRecord named = record;
        named.strOutputPath = m_strOutput;
        return named;
    }
    void Trace(int, const std::string&) override {}

private:
    CEventLog& m_log;
    std::string m_strOutput;
};

} // namespace

TEST_F(CCycleTest, ControlCallsTheUrlThenRunsTheProgramBeforeAndAfterTheCapture) {
    CLoopbackHttpServer server(m_log);
    const std::string base = "http://127.0.0.1:" + std::to_string(server.Port());
    const std::string out = (m_dir / "Images" / "shot 1.jpg").string();
    const std::string ran = (m_dir / "ran.txt").string();
    CSettings& s = *m_pSettings;
    s.m_bPreCallUrl = s.m_bPreRun = s.m_bPostCallUrl = s.m_bPostRun = 1;
    s.m_strPreUrl = base + "/pre?e=%E";
    s.m_strPreRunProgram = "echo \"pre %F\" >> '" + ran + "'";
    s.m_strPostUrl = base + "/post";
    s.m_strPostRunProgram = "sleep 0.2; echo \"post %Z\" >> '" + ran + "'";

    CPictovaApp app{CAppOptions{}};
    CRealControlServices services(app, m_log, out);
    CMainFrame frame(s, m_view, m_loop, services, m_clock);
    frame.Snap();
    m_loop.RunPending();

    std::vector<std::string> seen;
    for (const auto& e : m_log.With(""))
        if (e.rfind("status:", 0) == 0 || e.rfind("http:", 0) == 0)
            seen.push_back(e);
    const std::vector<std::string> expected{
        "status:Calling URL " + base + "/pre?e=jpg...",
        "http:GET /pre?e=jpg",
        "status:Running program echo \"pre " + out + "\" >> '" + ran + "'...",
        "status:Snapping picture...",
        "status:saving image to " + out + "...",
        "status:Done capturing and saving image",
        "status:Calling URL " + base + "/post...",
        "http:GET /post",
        "status:Running program sleep 0.2; echo \"post %Z\" >> '" + ran + "'...",
    };
    // %Z expands too; compare the program line by its expansion.
    ASSERT_EQ(seen.size(), expected.size());
    for (size_t i = 0; i + 1 < expected.size(); ++i)
        EXPECT_EQ(seen[i], expected[i]);
    EXPECT_EQ(seen.back(),
              "status:Running program sleep 0.2; echo \"post shot 1.jpg\" >> '" + ran + "'...");

    // Each program had ended before the call returned.
    std::ifstream in(ran);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "pre " + out);
    EXPECT_EQ(second, "post shot 1.jpg");
}

// The upload works with the settings of the moment it started: Internet
// Settings saved with OK while it runs change the next upload, not this one.
TEST_F(CCycleTest, UploadKeepsTheSettingsItStartedWith) {
    // The upload fails at once: nothing listens there.
    const CReservedPort nobody;
    const std::string host = "127.0.0.1:" + std::to_string(nobody.Port());
    CSettings& s = *m_pSettings;
    s.m_bFtpEnabled = 1;
    s.m_strFtpHost = host;
    s.m_strFtpUser = "cam";

    CPictovaApp app{CAppOptions{}};
    CRealControlServices services(app, m_log, (m_dir / "Images" / "shot.jpg").string());
    CMainFrame frame(s, m_view, m_loop, services, m_clock);
    frame.Snap();
    m_loop.RunPending(2); // the capture, then its posted completion, which starts the upload
    ASSERT_TRUE(frame.IsFtpBusy());
    s.m_strFtpHost = "other.example";
    s.m_strFtpUser = "someone";
    m_loop.RunPending();

    const std::vector<std::string> lines = m_log.With("status:FTP: connecting to ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0], host + " as cam (password suppressed)");
}

namespace {

// An application whose dial-up provider is the test's.
class CDialUpApp : public CPictovaApp {
public:
    explicit CDialUpApp(std::shared_ptr<IDialUpProvider> provider)
        : CPictovaApp(CAppOptions{}), m_provider(std::move(provider)) {}
    void Bind() { LoadRasLibrary(); }

protected:
    std::shared_ptr<IDialUpProvider> CreateDialUpProvider() override { return m_provider; }

private:
    std::shared_ptr<IDialUpProvider> m_provider;
};

} // namespace

// The upload dials through the provider the application was given.
TEST_F(CCycleTest, UploadDialsThroughTheApplicationsProvider) {
    auto provider = std::make_shared<CFakeDialUpProvider>(&m_clock);
    provider->m_entries = {"Office"};
    CSettings& s = *m_pSettings;
    s.m_bFtpEnabled = 1;
    const CReservedPort nobody;
    s.m_strFtpHost = "127.0.0.1:" + std::to_string(nobody.Port());
    s.m_nRasUseNetwork = 1;
    s.m_strRasEntryName = "Office";

    CDialUpApp app(provider);
    app.Bind();
    CRealControlServices services(app, m_log, (m_dir / "Images" / "shot.jpg").string());
    CMainFrame frame(s, m_view, m_loop, services, m_clock);
    frame.Snap();
    m_loop.RunPending();

    const std::vector<std::string> calls = provider->Calls();
    EXPECT_NE(std::find(calls.begin(), calls.end(), "RasDial Office"), calls.end());
    EXPECT_EQ(m_log.With("status:RAS connection established").size(), 1u);
}
