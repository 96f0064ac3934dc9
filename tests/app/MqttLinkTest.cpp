// SPDX-License-Identifier: GPL-3.0-or-later
// The MQTT link against a real mosquitto: what the commands topic may bring.
#include "MqttLink.h"
#include "ReservedPort.h"
#include "MosquittoBroker.h"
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
    explicit CRecordedLink(const std::string& strHost) {
        SMqttConfig config;
        config.strHost = strHost;
        config.strTopic = "test/cam";
        config.strNodeId = "cam";
        config.strName = "Pictova cam";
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

} // namespace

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
