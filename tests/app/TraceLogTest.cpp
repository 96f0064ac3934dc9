// SPDX-License-Identifier: GPL-3.0-or-later
#include "TraceLog.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Checks a trace log that appends lines to a file when their level does not exceed a threshold,
// using real files in a temporary directory. The tests write through CTraceLog and read the file
// back, covering restarts, the default file name, paths that cannot be opened and concurrent
// writers. The parsing tests at the end need no files: they cover turning text and the
// PICTOVA_TRACE variable into a level.
class TraceLogTest : public ::testing::Test {
protected:
    std::string Path(const std::string& strName) const { return m_dir.Path(strName); }
    static std::string ReadFile(const std::string& strPath) { return CTempDir::ReadFile(strPath); }

    CTempDir m_dir{"trace"};
};

TEST_F(TraceLogTest, ThresholdDecidesWhatIsWritten) {
    struct SCase {
        int nThreshold;
        const char* pszExpected; // after writing levels 0 to 4
    };
    const SCase cases[] = {
        {CTraceLog::kDefaultThreshold, "level 0\nlevel 1\n"},
        {3, "level 0\nlevel 1\nlevel 2\nlevel 3\n"},
        {0, "level 0\n"},
        {-1, ""},
    };
    for (const SCase& c : cases) {
        // The log appends, so each threshold gets a file of its own.
        std::string strFile = Path("t" + std::to_string(c.nThreshold));
        CTraceLog log(strFile, c.nThreshold);
        // A level is written when it is at most the threshold: 3 lets levels 0 to 3 through, and
        // -1 stops even level 0.
        for (int nLevel = 0; nLevel <= 4; ++nLevel)
            log.Write(nLevel, "level " + std::to_string(nLevel));
        // The log still exists here, so lines must reach the file without waiting for its
        // destructor.
        EXPECT_EQ(ReadFile(strFile), c.pszExpected) << "threshold " << c.nThreshold;
    }
}

TEST_F(TraceLogTest, AppendsLinesAsGivenAndNeverTruncates) {
    std::string strFile = Path("pictova.out");
    {
        CTraceLog log(strFile);
        log.SetLevel(3);
        log.Write(3, "Creating CWebCAM object");
        // Write adds a newline even when the text already ends in one, hence the blank line in the
        // expected content.
        log.Write(3, "CMainFrame::CreateOutputName: output file = /img/cam0007.jpg\n");
    }
    // A second log on the same path stands for a restart, and the earlier lines have to stay in
    // front of the new one.
    CTraceLog again(strFile);
    again.Write(1, "after a restart");
    // The new threshold applies from the next Write, so a level 1 line is now dropped.
    again.SetLevel(0);
    again.Write(1, "not written");
    EXPECT_EQ(ReadFile(strFile), "Creating CWebCAM object\n"
                                 "CMainFrame::CreateOutputName: output file = /img/cam0007.jpg\n\n"
                                 "after a restart\n");
}

TEST_F(TraceLogTest, DefaultFileIsInTheCurrentDirectory) {
    fs::path previous = fs::current_path();
    fs::current_path(m_dir.Root());
    {
        CTraceLog log;
        EXPECT_EQ(log.GetFileName(), "pictova.out");
        log.Write(1, "here");
    }
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    fs::current_path(previous);
    EXPECT_EQ(ReadFile(Path("pictova.out")), "here\n");
}

TEST_F(TraceLogTest, UnwritableFileLosesTheLineQuietly) {
    // The parent directories do not exist, and the log must neither create them nor report an
    // error to its caller.
    CTraceLog log(Path("no/such/dir/pictova.out"));
    log.Write(0, "lost");
    fs::create_directories(Path("a-directory"));
    // A directory cannot be opened for writing, which makes this a second way for the open to
    // fail.
    CTraceLog onDirectory(Path("a-directory"));
    onDirectory.Write(0, "lost too");
    EXPECT_FALSE(fs::exists(Path("no")));
    EXPECT_TRUE(fs::is_directory(Path("a-directory")));
}

TEST_F(TraceLogTest, LinesFromThreadsStayWhole) {
    constexpr int kThreads = 4;
    constexpr int kLines = 250;
    std::string strFile = Path("pictova.out");
    CTraceLog log(strFile);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&log, t] {
            // Each thread pads with its own letter, so a line mixed from two threads is recognised
            // by its content.
            std::string strPad(200, static_cast<char>('a' + t));
            for (int i = 0; i < kLines; ++i)
                log.Write(1, std::to_string(t) + ":" + std::to_string(i) + ":" + strPad);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    std::istringstream in(ReadFile(strFile));
    std::set<std::string> seen;
    std::string strLine;
    while (std::getline(in, strLine)) {
        size_t first = strLine.find(':');
        // For "2:17:ccc" the colons are at 1 and 4, which gives thread 2 and the key "2:17". If
        // the first colon is missing, first + 1 wraps to 0 and this search fails too, so one check
        // covers both.
        size_t second = strLine.find(':', first + 1);
        ASSERT_NE(second, std::string::npos) << strLine;
        int t = std::stoi(strLine.substr(0, first));
        EXPECT_EQ(strLine.substr(second + 1), std::string(200, static_cast<char>('a' + t)));
        seen.insert(strLine.substr(0, second));
    }
    // The set holds distinct keys, so 1000 of them means that each of the 4 * 250 lines arrived; a
    // repeated line would not raise the count.
    EXPECT_EQ(seen.size(), size_t(kThreads * kLines));
}

TEST(TraceLogParseTest, ParseLevel) {
    struct SCase {
        const char* pszText;
        int nResult;
        int nLevel;
    };
    const SCase cases[] = {
        {"3", 1, 3},    {"0", 1, 0},   {"-1", 1, -1},          {"12", 1, 12},    {"", 0, 99},
        {"abc", 0, 99}, {"3x", 0, 99}, {"99999999999", 0, 99}, {nullptr, 0, 99},
    };
    for (const SCase& c : cases) {
        // 99 marks an untouched output: when ParseLevel returns 0, it must leave the caller's
        // value as it was.
        int nLevel = 99;
        // The whole text has to be a number that fits an int, so "3x" and "99999999999" are
        // refused, and a null pointer is accepted as input but yields 0.
        EXPECT_EQ(CTraceLog::ParseLevel(c.pszText, nLevel), c.nResult)
            << (c.pszText ? c.pszText : "(null)");
        EXPECT_EQ(nLevel, c.nLevel) << (c.pszText ? c.pszText : "(null)");
    }
}

TEST(TraceLogParseTest, LevelFromEnvironment) {
    struct SCase {
        const char* pszValue; // nullptr: unset
        int nExpected;
    };
    const SCase cases[] = {{nullptr, 1}, {"3", 3}, {"", 1}, {"three", 1}};
    for (const SCase& c : cases) {
        // Unset and empty are different states of the environment, so they are set up separately,
        // though both fall back to level 1, as does text that is no number.
        if (c.pszValue)
            ::setenv("PICTOVA_TRACE", c.pszValue, 1);
        else
            ::unsetenv("PICTOVA_TRACE");
        EXPECT_EQ(CTraceLog::LevelFromEnvironment(), c.nExpected)
            << (c.pszValue ? c.pszValue : "(unset)");
    }
    ::unsetenv("PICTOVA_TRACE");
}

} // namespace
