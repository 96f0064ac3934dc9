// SPDX-License-Identifier: GPL-3.0-or-later
// The control page on a real server: requests from many connections reach
// the program on its one UI thread, each waiting for its answer, and none
// reaches it once the page is closed.
#include "ControlPage.h"

#include "Clock.h"
#include "FrameLoop.h"
#include "Loopback.h"
#include "Settings.h"
#include "TempDir.h"

#include "netlume/Netlume.h"
#include "netlume/WebRet.h"
#include "netlume/WebSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The UI thread: one thread running what is posted, in order; it can be
// held to keep calls waiting.
class CThreadLoop : public IFrameLoop {
public:
    CThreadLoop() : m_thread([this] { Run(); }) {}
    ~CThreadLoop() override {
        {
            std::lock_guard lock(m_mutex);
            m_bEnd = true;
            m_bHeld = false;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void Post(std::function<void()> call) override {
        {
            std::lock_guard lock(m_mutex);
            m_calls.push_back(std::move(call));
            ++m_nPosted;
        }
        m_wake.notify_all();
    }
    void Send(std::function<void()> call) override { Post(std::move(call)); }
    void StartThread(std::function<void()> body) override { std::thread(std::move(body)).detach(); }

    void Hold(bool bHeld) {
        {
            std::lock_guard lock(m_mutex);
            m_bHeld = bHeld;
        }
        m_wake.notify_all();
    }
    size_t Posted() {
        std::lock_guard lock(m_mutex);
        return m_nPosted;
    }
    std::thread::id Id() const { return m_thread.get_id(); }

private:
    void Run() {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_bEnd || (!m_bHeld && !m_calls.empty()); });
            if (m_calls.empty() && m_bEnd)
                return;
            auto call = std::move(m_calls.front());
            m_calls.pop_front();
            lock.unlock();
            call();
            lock.lock();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_calls;
    size_t m_nPosted = 0;
    bool m_bHeld = false;
    bool m_bEnd = false;
    std::thread m_thread;
};

class CCountingHost : public IControlHost {
public:
    explicit CCountingHost(std::thread::id ui) : m_ui(ui) {}
    SControlState ControlState() override {
        Note();
        SControlState state;
        state.strCycle = "stopped";
        return state;
    }
    bool RunCommand(ERemoteCommand, const std::string&, std::string&) override {
        Note();
        ++m_nCommands;
        return true;
    }
    const CSettings& CurrentSettings() override {
        Note();
        return m_settings;
    }
    bool ChangeSettings(const std::vector<SControlValue>&, const std::string&,
                        std::string&) override {
        Note();
        return true;
    }
    void ShowStatus(const std::string&) override { Note(); }

    std::atomic<int> m_nCalls{0};
    std::atomic<int> m_nCommands{0};
    std::atomic<int> m_nOffThread{0};

private:
    void Note() {
        ++m_nCalls;
        if (std::this_thread::get_id() != m_ui)
            ++m_nOffThread;
    }
    std::thread::id m_ui;
    CSettings m_settings;
};

class ControlPageServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A directory of its own: ctest runs this file's tests side by side.
        std::ofstream(m_files.Path("index.html")) << "<meta content=\"%TOKEN%\">";
        m_pPage = std::make_shared<CControlPage>(m_loop, m_host, SystemClock(), m_files.Root());
        m_pPage->SetProfile("garden");
        m_server.Initialize(0);
        m_server.SetPort(0);
        m_server.SetListenAddress("127.0.0.1");
        // The login gate's part: everyone is the admin here.
        m_server.SetAccessGate([](const SAccessQuery&) {
            SAccessVerdict verdict;
            verdict.strUser = "admin";
            return verdict;
        });
        for (const std::string& path : CControlPage::GetPaths())
            m_server.SetPathHandler(path,
                                    [page = m_pPage](CWEBSocket& c, const SHandlerRequest& r) {
                                        page->ServeGet(c, r);
                                    });
        for (const std::string& path : CControlPage::PostPaths())
            m_server.SetPostHandler(path,
                                    [page = m_pPage](CWEBSocket& c, const SHandlerRequest& r) {
                                        page->ServePost(c, r);
                                    });
        ASSERT_EQ(WEB_OK, m_server.StartServer());
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        getsockname(static_cast<int>(m_server.GetListenSocket()->GetSocket()),
                    reinterpret_cast<sockaddr*>(&addr), &len);
        m_nPort = ntohs(addr.sin_port);
    }
    void TearDown() override {
        m_loop.Hold(false);
        m_server.StopServer();
    }

    // The cookie and token of a new session.
    std::pair<std::string, std::string> Open() {
        const std::string page = LoopbackExchange(m_nPort, "GET /~control/ HTTP/1.0\r\n\r\n");
        const auto after = [&page](const std::string& mark, size_t nLength) {
            const size_t at = page.find(mark);
            return at == std::string::npos ? std::string() : page.substr(at + mark.size(), nLength);
        };
        return {"pictova_control=" + after("Set-Cookie: pictova_control=", 32),
                after("content=\"", 32)};
    }
    std::string Command(const std::pair<std::string, std::string>& session) {
        const std::string body = "token=" + session.second + "&command=snap";
        return LoopbackExchange(
            m_nPort,
            "POST /~control/command HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(m_nPort) +
                "\r\nOrigin: http://127.0.0.1:" + std::to_string(m_nPort) +
                "\r\nCookie: " + session.first +
                "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    }

    CThreadLoop m_loop;
    CCountingHost m_host{m_loop.Id()};
    CTempDir m_files{"control-page-files"};
    std::shared_ptr<CControlPage> m_pPage;
    CNetlume m_server;
    int m_nPort = 0;
};

TEST_F(ControlPageServerTest, ManyConnectionsReachTheProgramOnItsOneThread) {
    constexpr int kClients = 8;
    constexpr int kCommands = 5;
    std::atomic<int> nAnswered{0};
    std::vector<std::thread> clients;
    for (int i = 0; i < kClients; ++i)
        clients.emplace_back([&] {
            const auto session = Open();
            for (int n = 0; n < kCommands; ++n) {
                if (Command(session).rfind("HTTP/1.0 200 OK", 0) == 0)
                    ++nAnswered;
                LoopbackExchange(m_nPort, "GET /~control/state HTTP/1.0\r\nCookie: " +
                                              session.first + "\r\n\r\n");
            }
        });
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(nAnswered.load(), kClients * kCommands);
    EXPECT_EQ(m_host.m_nCommands.load(), kClients * kCommands);
    EXPECT_EQ(m_host.m_nOffThread.load(), 0) << "the program is called on its UI thread only";
}

TEST_F(ControlPageServerTest, NothingReachesTheProgramOnceThePageIsClosed) {
    const auto session = Open();
    m_loop.Hold(true);
    std::string answer;
    std::thread client([&] { answer = Command(session); });
    // The request waits for the held UI thread; the program closes the page.
    while (m_loop.Posted() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    m_pPage->Close();
    m_loop.Hold(false);
    client.join();
    EXPECT_EQ(answer.substr(0, answer.find('\n')), "HTTP/1.0 503 Service Unavailable");
    const size_t nPosted = m_loop.Posted();
    EXPECT_EQ(Command(session).substr(0, 32), "HTTP/1.0 503 Service Unavailable");
    EXPECT_EQ(m_loop.Posted(), nPosted) << "nothing more is posted";
    EXPECT_EQ(m_host.m_nCommands.load(), 0);
}

} // namespace
