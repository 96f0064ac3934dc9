#include "StatusLog.h"

#include <gtest/gtest.h>

#include <thread>

using Lines = std::vector<std::string>;

TEST(StatusLogTest, KeepsLinesOnlyOnceEnabledAndStartsAgainWhenFull) {
    CStatusLog log({}, 3);
    log.AddMessage("before the window was shown");
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(log.GetSelection(), -1);

    log.SetEnabled(1);
    for (const char* line : {"one", "two", "three"})
        log.AddMessage(line);
    EXPECT_EQ(log.Lines(), (Lines{"one", "two", "three"}));
    EXPECT_EQ(log.GetSelection(), 2);
    log.AddMessage("four");
    EXPECT_EQ(log.Lines(), Lines{"four"}) << "a full list is emptied and the line added again";
    EXPECT_EQ(log.GetSelection(), 0);
}

TEST(StatusLogTest, ClearKeepsTheWidestExtent) {
    CStatusLog log([](const std::string& s) { return static_cast<int>(s.size()) * 7; });
    log.SetEnabled(1);
    log.AddMessage("a rather long status line");
    log.AddMessage("short");
    EXPECT_EQ(log.GetMaxWidth(), 25 * 7);
    log.Clear();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(log.GetMaxWidth(), 25 * 7);
}

TEST(StatusLogTest, LinesFromSeveralThreadsArriveWhole) {
    CStatusLog log;
    log.SetEnabled(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&log, t] {
            for (int i = 0; i < 100; ++i)
                log.AddMessage("thread " + std::to_string(t) + " line " + std::to_string(i));
        });
    for (auto& th : threads)
        th.join();
    const Lines lines = log.Lines();
    ASSERT_EQ(lines.size(), 400u);
    for (const auto& line : lines)
        EXPECT_EQ(line.rfind("thread ", 0), 0u);
}
