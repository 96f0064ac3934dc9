// SPDX-License-Identifier: MIT
// The header gatherer run by several threads at once: every connection is
// handed over exactly once, with every byte it sent, however the threads
// share its events.
#include "HeaderGatherer.h"
#include "Clock.h"
#include "netlume/LineReader.h"
#include "netlume/WebSocket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {
using namespace std::chrono_literals;

// Threads running the gatherer's loop until stopped, collecting what it
// hands over.
class CLoops {
public:
    // The threads start in the constructor's body, when all members are already initialised.
    // nTimeoutMs is captured by value because the parameter is gone once the constructor returns,
    // while the gatherer and the clock are used by reference and have to outlive this object.
    CLoops(CHeaderGatherer& gatherer, IClock& clock, uint32_t nTimeoutMs, int nThreads) {
        for (int i = 0; i < nThreads; ++i)
            m_threads.emplace_back([&, nTimeoutMs] {
                std::vector<CWEBSocket*> ready;
                while (!m_bStop.load()) {
                    // Emptied before each Poll, so that a connection handed over earlier is not
                    // counted again.
                    ready.clear();
                    // The short wait lets the loop look at m_bStop again soon, so Stop() does not
                    // hang on a gatherer without events.
                    gatherer.Poll(50, clock, nTimeoutMs, ready, 1);
                    std::lock_guard lock(m_mutex);
                    for (CWEBSocket* p : ready)
                        ++m_handed[p];
                }
            });
    }
    ~CLoops() { Stop(); }
    // May be called twice, by the test and then by the destructor: joinable() is false for a
    // thread already joined. After it returns, m_handed no longer changes.
    void Stop() {
        m_bStop = true;
        for (std::thread& t : m_threads)
            if (t.joinable())
                t.join();
    }
    // Waits (bounded) until n connections have been handed over.
    bool WaitFor(size_t n) {
        // Up to 1000 rounds of 10 ms, about ten seconds. The map's size counts different
        // connections, so one handed over twice does not help to reach n; that shows in its count
        // instead. The lock is released before the sleep so that the loops can record.
        for (int i = 0; i < 1000; ++i) {
            {
                std::lock_guard lock(m_mutex);
                if (m_handed.size() >= n)
                    return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    std::map<CWEBSocket*, int> Handed() {
        std::lock_guard lock(m_mutex);
        return m_handed;
    }

private:
    std::atomic<bool> m_bStop{false};
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::map<CWEBSocket*, int> m_handed;
};

// The server end belongs to the CWEBSocket; the client end is a bare descriptor that CloseAll has
// to close.
struct SPair {
    std::unique_ptr<CWEBSocket> pServer;
    int client = -1;
};

std::vector<SPair> Pairs(size_t n) {
    std::vector<SPair> pairs(n);
    for (SPair& p : pairs) {
        int fds[2];
        EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        p.pServer = std::make_unique<CWEBSocket>(fds[0], nullptr);
        p.client = fds[1];
    }
    return pairs;
}

// Called after the loops have stopped, so no thread is still polling these descriptors.
void CloseAll(std::vector<SPair>& pairs) {
    for (SPair& p : pairs) {
        close(p.client);
        p.pServer->Close();
    }
}

// The timeout is 0 and the clock is never advanced, so a connection has to be handed over because
// its header is complete. The three pieces make 17 + 19 + 2 = 38 bytes, which each reader has to
// hold at the end.
TEST(HeaderGatherer, SeveralThreadsHandEachConnectionOverOnceWithAllItsBytes) {
    CHeaderGatherer gatherer;
    ASSERT_TRUE(gatherer.Open());
    CFakeClock clock;
    CLoops loops(gatherer, clock, 0, 4);
    std::vector<SPair> pairs = Pairs(300);
    const std::string pieces[] = {"GET /a HTTP/1.0\r\n", "Host: cam.example\r\n", "\r\n"};
    for (SPair& p : pairs)
        ASSERT_TRUE(gatherer.Park(p.pServer.get(), std::string(), CHeaderScan()));
    // Piece by piece across all connections, so that every one has events
    // that any of the threads may take.
    for (const std::string& piece : pieces) {
        for (SPair& p : pairs)
            ASSERT_EQ(write(p.client, piece.data(), piece.size()),
                      static_cast<ssize_t>(piece.size()));
        // Gives the threads time to take this piece before the next arrives; otherwise the whole
        // header could be read in one event.
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_TRUE(loops.WaitFor(pairs.size()));
    loops.Stop();
    const std::map<CWEBSocket*, int> handed = loops.Handed();
    EXPECT_EQ(handed.size(), pairs.size());
    for (const auto& [p, n] : handed)
        EXPECT_EQ(n, 1);
    const size_t nHeader = pieces[0].size() + pieces[1].size() + pieces[2].size();
    // Different threads may have read the pieces of one connection, so the full count shows that
    // none was lost on the way.
    for (SPair& p : pairs)
        EXPECT_EQ(p.pServer->Reader().Buffered(), static_cast<int>(nHeader));
    EXPECT_EQ(gatherer.Parked(), 0u);
    CloseAll(pairs);
}

TEST(HeaderGatherer, SilentConnectionsGoOnAtTheDeadlineOnlyOnce) {
    CHeaderGatherer gatherer;
    ASSERT_TRUE(gatherer.Open());
    CFakeClock clock(0, 1000);
    CLoops loops(gatherer, clock, 5000, 3);
    std::vector<SPair> pairs = Pairs(40);
    for (SPair& p : pairs) {
        p.pServer->SetAcceptTick(clock.GetTickCount());
        // The text lacks the blank line that ends a header, so only the deadline can send the
        // connection on.
        ASSERT_TRUE(gatherer.Park(p.pServer.get(), "GET / HTTP/1.0\r\n", CHeaderScan()));
    }
    // Real time for several rounds of Poll while the fake clock stands still: nothing may be
    // handed over yet. The clock then moves by exactly the timeout, 5000.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(gatherer.Parked(), pairs.size());
    clock.Advance(5000);
    ASSERT_TRUE(loops.WaitFor(pairs.size()));
    loops.Stop();
    for (const auto& [p, n] : loops.Handed())
        EXPECT_EQ(n, 1);
    // What came before parking is kept for the reader.
    EXPECT_EQ(pairs[0].pServer->Reader().Buffered(), 16);
    CloseAll(pairs);
}

TEST(HeaderGatherer, WakeEndsThePollOfEveryThreadUntilOpenedAgain) {
    CHeaderGatherer gatherer;
    ASSERT_TRUE(gatherer.Open());
    CFakeClock clock;
    std::atomic<int> nReturned{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            std::vector<CWEBSocket*> ready;
            gatherer.Poll(20000, clock, 0, ready, 1);
            ++nReturned;
        });
    // Lets the threads get into Poll first. One Wake then has to end all four calls, and the limit
    // of five seconds lies far below the 20000 ms they would otherwise wait.
    std::this_thread::sleep_for(50ms);
    const auto start = std::chrono::steady_clock::now();
    gatherer.Wake();
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(nReturned.load(), 4);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    // Opened again, a Poll waits.
    ASSERT_TRUE(gatherer.Open());
    std::vector<CWEBSocket*> ready;
    const auto again = std::chrono::steady_clock::now();
    // Without the second Open this would return at once. The check allows 10 ms less than the 100
    // asked for, to leave room for timer rounding.
    gatherer.Poll(100, clock, 0, ready, 1);
    EXPECT_GE(std::chrono::steady_clock::now() - again, 90ms);
}
} // namespace
