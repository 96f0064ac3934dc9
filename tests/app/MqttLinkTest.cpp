// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT link against brokers that fail (fakes on loopback) and against a
// real mosquitto for what the commands topic may bring.
#include "FakeMqttBroker.h"
#include "MosquittoBroker.h"
#include "MqttLink.h"
#include "ReservedPort.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <ctime>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double Seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// A link with its status lines and command posts recorded.
class CRecordedLink {
public:
    // Brokers that fail are given up sooner than a user's would be.
    explicit CRecordedLink(const std::string& strHost,
                           milliseconds answerTime = std::chrono::seconds(10),
                           int nKeepAliveSeconds = 30) {
        SMqttConfig config;
        config.strHost = strHost;
        config.strTopic = "test/cam";
        config.strNodeId = "cam";
        config.strName = "Pictova cam";
        config.answerTime = answerTime;
        config.nKeepAliveSeconds = nKeepAliveSeconds;
        CMqttLink::SCallbacks callbacks;
        callbacks.status = [this](const std::string& strLine) {
            std::lock_guard lock(m_mutex);
            m_lines.push_back(strLine);
        };
        callbacks.commandsWaiting = [this] { ++m_nPosts; };
        m_pLink = std::make_unique<CMqttLink>(config, std::move(callbacks));
    }
    CMqttLink& Link() { return *m_pLink; }
    std::vector<std::string> Lines() {
        std::lock_guard lock(m_mutex);
        return m_lines;
    }
    bool WaitForLine(const std::string& strStart, int nSeconds) {
        const Clock::time_point tEnd = Clock::now() + std::chrono::seconds(nSeconds);
        while (Clock::now() < tEnd) {
            for (const std::string& line : Lines())
                if (line.starts_with(strStart))
                    return true;
            std::this_thread::sleep_for(milliseconds(20));
        }
        return false;
    }
    int Posts() const { return m_nPosts; }

private:
    std::mutex m_mutex;
    std::vector<std::string> m_lines;
    std::atomic<int> m_nPosts{0};
    std::unique_ptr<CMqttLink> m_pLink;
};

// A stored capture of a real file, as the cycle reports it.
SCaptureOutcome StoredCapture(const std::string& strPath, int nCounter) {
    SCaptureOutcome outcome;
    outcome.eResult = ECaptureResult::Stored;
    outcome.tSnapTime = std::time(nullptr);
    outcome.nCounter = nCounter;
    outcome.strOutputPath = strPath;
    return outcome;
}

} // namespace

TEST(MqttLinkTest, EachOutageIsOneLineAndAttemptsBackOffWithoutHoldingUpCaptures) {
    using EMode = CFakeMqttBroker::EMode;
    CFakeMqttBroker mute(EMode::Mute), dropping(EMode::DropAtPublish),
        silent(EMode::MuteAfterConnect);
    const CReservedPort nobody;
    const int nNobody = nobody.Port();
    const auto where = [](int nPort) { return "127.0.0.1:" + std::to_string(nPort); };
    struct SCase {
        const char* name;
        CFakeMqttBroker* pBroker; // null: nothing listens
        std::string strHost;
        std::vector<std::string> lines;
        // The least time between one accepted attempt and the next: the
        // answer's deadline (1 s) or the keep-alive's (5 s, twice, which the
        // client counts in whole seconds) plus a doubling wait; and how much
        // later it may come.
        std::vector<double> gaps;
        double watchSeconds;
        double slack = 1.5;
    } cases[] = {
        {"a broker that accepts and never answers",
         &mute,
         mute.Url(),
         {"MQTT: " + where(mute.Port()) +
          " accepted the connection but did not answer within 1 s; trying again with back-off"},
         {1 + 1, 1 + 2},
         6.5},
        {"a broker that hangs up at every publish",
         &dropping,
         dropping.Url(),
         {"MQTT: connected to " + where(dropping.Port()) + ", topics under test/cam",
          "MQTT: lost the broker " + where(dropping.Port()) + "; trying again with back-off"},
         {1, 2, 4},
         8},
        {"a broker that answers the connection, then nothing",
         &silent,
         silent.Url(),
         {"MQTT: connected to " + where(silent.Port()) + ", topics under test/cam",
          "MQTT: lost the broker " + where(silent.Port()) +
              ": it stopped answering; trying again with back-off"},
         {5 + 5 + 1 - 1},
         14,
         2.5},
        {"nothing listening",
         nullptr,
         "mqtt://" + where(nNobody),
         {"MQTT: cannot reach " + where(nNobody) +
          " (Connection refused); trying again in the background"},
         {},
         4},
    };
    // The cases run side by side: each watches a few seconds of back-off.
    std::vector<std::future<void>> runs;
    for (const SCase& c : cases)
        runs.push_back(std::async(std::launch::async, [&c] {
            CRecordedLink recorded(c.strHost, milliseconds(1000), 5);
            ASSERT_TRUE(recorded.Link().Start()) << c.name;
            const Clock::time_point tStart = Clock::now();
            // Captures come all the while, and none waits for the broker.
            Clock::duration longest{};
            for (int n = 0; Clock::now() - tStart < std::chrono::duration<double>(c.watchSeconds);
                 ++n) {
                const Clock::time_point t = Clock::now();
                recorded.Link().NoteCapture(StoredCapture("/etc/hostname", n));
                longest = std::max(longest, Clock::now() - t);
                std::this_thread::sleep_for(milliseconds(100));
            }
            EXPECT_LT(Seconds(longest), 0.25) << c.name;
            EXPECT_EQ(recorded.Lines(), c.lines) << c.name;
            if (!c.pBroker)
                return;
            const std::vector<Clock::time_point> accepted = c.pBroker->Accepted();
            ASSERT_EQ(accepted.size(), c.gaps.size() + 1) << c.name;
            for (size_t i = 0; i < c.gaps.size(); ++i) {
                const double gap = Seconds(accepted[i + 1] - accepted[i]);
                EXPECT_GE(gap, c.gaps[i] * 0.95) << c.name << ", attempt " << i + 2;
                EXPECT_LE(gap, c.gaps[i] + c.slack) << c.name << ", attempt " << i + 2;
            }
        }));
    for (auto& run : runs)
        run.get();
    // The mute broker's attempts were given up by the client, each at its
    // deadline.
    const std::vector<Clock::time_point> accepted = mute.Accepted();
    const std::vector<Clock::time_point> closed = mute.ClosedByClient();
    ASSERT_GE(closed.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_NEAR(Seconds(closed[i] - accepted[i]), 1.0, 0.5) << "attempt " << i + 1;
    EXPECT_EQ(dropping.PublishesSeen(), 4) << "one publish per connection";
}

TEST(MqttLinkTest, RetainedCommandsCountOnlyWhenFreshAndLiveOnesAlways) {
    CTempDir dir("pictova-mqtt");
    const CReservedPort port;
    CMosquittoBroker broker(dir.Root(), port.Port());
    broker.Start();
    const std::string now = std::to_string(std::time(nullptr));
    const std::string old = std::to_string(std::time(nullptr) - 600);
    const std::string later = std::to_string(std::time(nullptr) + 600);
    struct SRetained {
        const char* command;
        std::string payload;
    };
    struct SCase {
        const char* name;
        std::vector<SRetained> retained;
        unsigned nTaken;
    } cases[] = {
        {"a press and an old time left on the broker; a time of now",
         {{"stop", "PRESS"}, {"start", old}, {"snap", now}},
         CMqttLink::kSnap},
        {"a time to come", {{"snap", later}, {"stop", now}}, CMqttLink::kStop},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* command : {"snap", "start", "stop"})
            broker.ClearRetained(std::string("test/cam/set/") + command);
        for (const SRetained& r : c.retained)
            broker.Publish(std::string("test/cam/set/") + r.command, r.payload, "-r");
        CRecordedLink recorded(broker.Url());
        ASSERT_TRUE(recorded.Link().Start());
        ASSERT_TRUE(recorded.WaitForLine("MQTT: connected to", 10));
        for (int i = 0; i < 100 && recorded.Posts() == 0; ++i)
            std::this_thread::sleep_for(milliseconds(20));
        std::this_thread::sleep_for(milliseconds(300));
        EXPECT_EQ(recorded.Posts(), 1);
        EXPECT_EQ(recorded.Link().TakeCommands(), c.nTaken);
        // Sent while the link listens, any payload is a command; clearing
        // what a topic retains (an empty message) is none.
        for (const SRetained& r : c.retained)
            broker.ClearRetained(std::string("test/cam/set/") + r.command);
        broker.Publish("test/cam/set/start", "PRESS");
        for (int i = 0; i < 100 && recorded.Posts() < 2; ++i)
            std::this_thread::sleep_for(milliseconds(20));
        EXPECT_EQ(recorded.Link().TakeCommands(), unsigned{CMqttLink::kStart});
        EXPECT_EQ(recorded.Posts(), 2);
    }
}

TEST(MqttLinkTest, AFloodOfCommandsCoalescesAndTheLinkKeepsUp) {
    CTempDir dir("pictova-mqtt");
    const CReservedPort port;
    CMosquittoBroker broker(dir.Root(), port.Port());
    broker.Start();
    CRecordedLink recorded(broker.Url());
    ASSERT_TRUE(recorded.Link().Start());
    ASSERT_TRUE(recorded.WaitForLine("MQTT: connected to", 10));

    // The program's thread takes what waits every 20 ms, as a busy event
    // loop would.
    std::atomic<bool> bDone{false};
    std::atomic<int> nSnaps{0}, nTakes{0}, nStops{0};
    std::thread taker([&] {
        while (!bDone) {
            const unsigned nCommands = recorded.Link().TakeCommands();
            ++nTakes;
            nSnaps += (nCommands & CMqttLink::kSnap) != 0;
            nStops += (nCommands & CMqttLink::kStop) != 0;
            std::this_thread::sleep_for(milliseconds(20));
        }
    });
    const Clock::time_point tStart = Clock::now();
    broker.Flood("test/cam/set/snap", 10000, 2);
    const double floodSeconds = Seconds(Clock::now() - tStart);
    // A command after the flood comes through at once: nothing is queued
    // behind it.
    broker.Publish("test/cam/set/stop", "PRESS");
    const Clock::time_point tStop = Clock::now();
    while (nStops == 0 && Clock::now() - tStop < std::chrono::seconds(5))
        std::this_thread::sleep_for(milliseconds(10));
    const double stopSeconds = Seconds(Clock::now() - tStop);
    bDone = true;
    taker.join();

    EXPECT_EQ(nStops, 1);
    EXPECT_LT(stopSeconds, 1.0);
    // Snap now at most once a second, and at most a post per take.
    EXPECT_GE(nSnaps, 1);
    EXPECT_LE(nSnaps, static_cast<int>(floodSeconds) + 1);
    EXPECT_LE(recorded.Posts(), nTakes + 1);
}
