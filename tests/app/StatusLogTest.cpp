// SPDX-License-Identifier: GPL-3.0-or-later
#include "StatusLog.h"

#include <gtest/gtest.h>

#include <thread>

using Lines = std::vector<std::string>;

// Tests a bounded list of status lines that ignores messages until enabled, selects the newest
// line and empties itself when an addition finds it full. It also checks that the widest measured
// line survives clearing. The last test writes from several threads and verifies the result after
// joining them.
TEST(StatusLogTest, KeepsLinesOnlyOnceEnabledAndStartsAgainWhenFull) {
    CStatusLog log({}, 3);
    log.AddMessage("before the window was shown");
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(log.GetSelection(), -1);

    log.SetEnabled(1);
    for (const char* line : {"one", "two", "three"})
        log.AddMessage(line);
    EXPECT_EQ(log.Lines(), (Lines{"one", "two", "three"}));
    // The selection is a zero-based index of the newest line, and -1 while the list is empty.
    EXPECT_EQ(log.GetSelection(), 2);
    log.AddMessage("four");
    EXPECT_EQ(log.Lines(), Lines{"four"}) << "a full list is emptied and the line added again";
    EXPECT_EQ(log.GetSelection(), 0);
}

TEST(StatusLogTest, ClearKeepsTheWidestExtent) {
    // Each character counts as 7 units, so the 25-character line measures 175 and "short", at 35,
    // does not reduce it.
    CStatusLog log([](const std::string& s) { return static_cast<int>(s.size()) * 7; });
    log.SetEnabled(1);
    log.AddMessage("a rather long status line");
    log.AddMessage("short");
    EXPECT_EQ(log.GetMaxWidth(), 25 * 7);
    log.Clear();
    EXPECT_TRUE(log.Lines().empty());
    EXPECT_EQ(log.GetMaxWidth(), 25 * 7);
}

// Every line arrives exactly as it was sent, once, and each thread's lines
// in the order it sent them, however the threads interleave.
TEST(StatusLogTest, LinesFromSeveralThreadsArriveWhole) {
    CStatusLog log;
    log.SetEnabled(1);
    const auto text = [](int t, int i) {
        // Long lines, so that a torn or mixed line cannot pass for another.
        return "thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
               std::string(200 + t * 7 + i % 13, static_cast<char>('a' + t));
    };
    constexpr int kThreads = 4, kLines = 100;
    std::vector<std::thread> threads;
    // t is captured by value because the loop changes it; log and text outlive the threads, which
    // are joined below.
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&log, &text, t] {
            for (int i = 0; i < kLines; ++i)
                log.AddMessage(text(t, i));
        });
    for (auto& th : threads)
        th.join();
    const Lines lines = log.Lines();
    ASSERT_EQ(lines.size(), static_cast<size_t>(kThreads * kLines));
    // Holds the line number due next from each thread, so a lost, repeated or reordered line fails
    // the comparison.
    std::vector<int> next(kThreads, 0);
    for (const auto& line : lines) {
        // "thread " has 7 characters, so index 7 is the thread's digit. This works for up to ten
        // threads, and a shorter line gives -1 instead of a read past its end.
        const int t = line.size() > 7 ? line[7] - '0' : -1;
        ASSERT_TRUE(t >= 0 && t < kThreads) << line;
        ASSERT_LT(next[t], kLines) << line;
        EXPECT_EQ(line, text(t, next[t]));
        ++next[t];
    }
    EXPECT_EQ(next, std::vector<int>(kThreads, kLines));
}
