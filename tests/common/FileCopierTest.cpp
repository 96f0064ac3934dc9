// SPDX-License-Identifier: GPL-3.0-or-later
#include "FileCopier.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace {

class FileCopierTest : public ::testing::Test {
protected:
    std::string Path(const std::string& strName) const { return m_dir.Path(strName); }

    static void WriteFile(const std::string& strPath, const std::string& strContent) {
        std::ofstream(strPath, std::ios::binary) << strContent;
    }
    static std::string ReadFile(const std::string& strPath) { return CTempDir::ReadFile(strPath); }
    // Every entry of the folder, so a left-over temporary file shows.
    int CountEntries() const { return static_cast<int>(m_dir.List().size()); }

    CTempDir m_dir{"copier"};
    CFakeClock m_clock;
};

std::string Pattern(char ch, size_t nSize) {
    std::string str(nSize, ch);
    for (size_t i = 0; i < nSize; i += 1000)
        str[i] = static_cast<char>('0' + (i / 1000) % 10);
    return str;
}

TEST_F(FileCopierTest, CopiesAcrossBufferBoundariesAndTruncates) {
    // Larger than three buffers and not a multiple of one; the old target is longer.
    const std::string strContent = Pattern('a', 3 * CFileCopier::kBufferSize + 123);
    WriteFile(Path("src"), strContent);
    WriteFile(Path("dst"), std::string(5 * CFileCopier::kBufferSize, 'x'));
    WriteFile(Path("empty"), "");

    CFileCopier copier(m_clock);
    EXPECT_EQ(copier.CopyFile(Path("dst"), Path("src")), 1);
    EXPECT_EQ(ReadFile(Path("dst")), strContent);
    EXPECT_EQ(copier.CopyFile(Path("dst2"), Path("empty")), 1);
    EXPECT_TRUE(fs::exists(Path("dst2")));
    EXPECT_EQ(fs::file_size(Path("dst2")), 0u);
    EXPECT_EQ(copier.GetLastError(), "");
    EXPECT_EQ(m_clock.SleepCalls(), 0);
}

TEST_F(FileCopierTest, FolderAsSourceLeavesTheTargetAlone) {
    fs::create_directories(Path("folder"));
    WriteFile(Path("dst"), "old picture");
    CFileCopier copier(m_clock);
    EXPECT_EQ(copier.CopyFile(Path("dst"), Path("folder")), 0);
    EXPECT_EQ(copier.SafeCopy(Path("dst"), Path("folder")), 0);
    EXPECT_NE(copier.GetLastError().find("folder"), std::string::npos);
    EXPECT_EQ(ReadFile(Path("dst")), "old picture");
    EXPECT_EQ(CountEntries(), 2);
}

TEST_F(FileCopierTest, CopyOntoItselfKeepsTheFile) {
    WriteFile(Path("pic"), "picture");
    CFileCopier copier(m_clock);
    EXPECT_EQ(copier.CopyFile(Path("pic"), Path("pic")), 1);
    EXPECT_EQ(copier.CopyFile(Path("pic"), m_dir.Root() + "/./pic"), 1);
    EXPECT_EQ(ReadFile(Path("pic")), "picture");
    EXPECT_EQ(copier.SafeCopy(Path("pic"), Path("pic")), 1);
    EXPECT_EQ(ReadFile(Path("pic")), "picture");
    EXPECT_EQ(CountEntries(), 1);
}

// Attempts and pauses: with N retries an operation is tried N + 2 times with
// N + 1 pauses between the attempts.
TEST_F(FileCopierTest, AttemptAndPauseCounts) {
    struct SCase {
        const char* pszDescription;
        bool bSafe;
        int nSourceRetries, nTargetRetries; // -1: the copier's defaults
        uint32_t dwPause;
        bool bMissingSource;
        int nExpectedPauses;
    };
    const SCase cases[] = {
        {"missing source, defaults", false, -1, -1, 0, true, 11},
        {"missing source, 3 retries", false, 3, 7, 20, true, 4},
        {"missing source, no retries", false, 0, 0, 20, true, 1},
        {"target cannot be opened", false, 2, 4, 10, false, 5},
        {"safe copy, missing source", true, 3, 7, 20, true, 4},
        {"safe copy, target cannot be replaced", true, 5, 5, 50, false, 6},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pszDescription);
        fs::remove_all(Path("target"));
        // A non-empty directory: it can be neither opened for writing nor
        // replaced by a rename, whoever runs the test.
        fs::create_directories(Path("target/inside"));
        if (!c.bMissingSource)
            WriteFile(Path("source"), "new picture");
        else
            fs::remove(Path("source"));

        CFakeClock clock;
        CFileCopier copier(clock);
        if (c.nSourceRetries >= 0)
            copier.SetRetries(c.nSourceRetries, c.nTargetRetries, c.dwPause);
        uint32_t dwPause = c.nSourceRetries >= 0 ? c.dwPause : CFileCopier::kDefaultPauseMs;
        int nResult = c.bSafe ? copier.SafeCopy(Path("target"), Path("source"))
                              : copier.CopyFile(Path("target"), Path("source"));
        EXPECT_EQ(nResult, 0);
        EXPECT_EQ(clock.SleepCalls(), c.nExpectedPauses);
        EXPECT_EQ(clock.TotalSlept(), uint64_t(c.nExpectedPauses) * dwPause);
        EXPECT_NE(copier.GetLastError(), "");
        EXPECT_TRUE(fs::is_directory(Path("target/inside")));
        // Nothing but the fixture is left: no temporary file.
        EXPECT_EQ(CountEntries(), c.bMissingSource ? 1 : 2);
    }
}

TEST_F(FileCopierTest, SafeCopyFailureKeepsTheOldTarget) {
    WriteFile(Path("target"), "old picture");
    CFileCopier copier(m_clock);
    copier.SetRetries(2, 2, 5);
    EXPECT_EQ(copier.SafeCopy(Path("target"), Path("missing")), 0);
    EXPECT_EQ(ReadFile(Path("target")), "old picture");
    EXPECT_NE(copier.GetLastError().find("missing"), std::string::npos);
    EXPECT_EQ(CountEntries(), 1);

    // A target folder that does not exist: no temporary file can be made there.
    WriteFile(Path("source"), "new");
    EXPECT_EQ(copier.SafeCopy(Path("nowhere/target"), Path("source")), 0);
    EXPECT_NE(copier.GetLastError().find("nowhere"), std::string::npos);
    EXPECT_EQ(copier.GetLastReason(), "No such file or directory");
}

TEST_F(FileCopierTest, FullDiskKeepsTheOldTargetAndGivesTheReason) {
    // A file-size limit stands in for a full disk: writes past it fail, as
    // root too.
    WriteFile(Path("target"), "old picture");
    WriteFile(Path("source"), std::string(3 * CFileCopier::kBufferSize, 'p'));
    struct rlimit before {};
    ::getrlimit(RLIMIT_FSIZE, &before);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = before;
    limit.rlim_cur = CFileCopier::kBufferSize;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    CFileCopier copier(m_clock);
    const int nCopied = copier.SafeCopy(Path("target"), Path("source"));
    ::setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(nCopied, 0);
    EXPECT_EQ(copier.GetLastReason(), "File too large");
    EXPECT_EQ(ReadFile(Path("target")), "old picture");
    EXPECT_EQ(CountEntries(), 2) << "no temporary file stays";
}

TEST_F(FileCopierTest, SafeCopyReplacesWithOrdinaryPermissions) {
    WriteFile(Path("target"), "old picture");
    WriteFile(Path("source"), "new picture");
    WriteFile(Path("plain"), "made the usual way");
    CFileCopier copier(m_clock);
    EXPECT_EQ(copier.SafeCopy(Path("target"), Path("source")), 1);
    EXPECT_EQ(ReadFile(Path("target")), "new picture");
    EXPECT_EQ(CountEntries(), 3);
    // Readers running as other users must be able to open the published file.
    EXPECT_EQ(fs::status(Path("target")).permissions(), fs::status(Path("plain")).permissions());
    // A relative target: the temporary file sits in the current folder.
    fs::path previous = fs::current_path();
    fs::current_path(m_dir.Root());
    EXPECT_EQ(copier.SafeCopy("relative", "source"), 1);
    fs::current_path(previous);
    EXPECT_EQ(ReadFile(Path("relative")), "new picture");
    EXPECT_EQ(CountEntries(), 4);
}

// A reader polling the target while it is replaced over and over must always
// find it, and always whole: one of the two versions, never a mix or a part.
TEST_F(FileCopierTest, ReaderNeverSeesAMissingOrPartialTarget) {
    const std::string strA = Pattern('a', 2 * CFileCopier::kBufferSize + 17);
    const std::string strB = Pattern('b', 5 * CFileCopier::kBufferSize + 3);
    WriteFile(Path("a"), strA);
    WriteFile(Path("b"), strB);
    WriteFile(Path("target"), strA);

    constexpr int kCopies = 300;
    constexpr int kMaxReads = 200000;
    std::atomic<bool> bDone{false};
    int nFailedCopies = 0;
    std::thread writer([&] {
        CFileCopier copier;
        for (int i = 0; i < kCopies; ++i)
            nFailedCopies += !copier.SafeCopy(Path("target"), Path(i % 2 ? "a" : "b"));
        bDone = true;
    });
    int nReads = 0, nMissing = 0, nBad = 0;
    while (!bDone && nReads < kMaxReads) {
        std::ifstream in(Path("target"), std::ios::binary);
        ++nReads;
        if (!in) {
            ++nMissing;
            continue;
        }
        std::ostringstream content;
        content << in.rdbuf();
        if (content.str() != strA && content.str() != strB)
            ++nBad;
    }
    writer.join();
    EXPECT_EQ(nFailedCopies, 0);
    EXPECT_EQ(nMissing, 0);
    EXPECT_EQ(nBad, 0);
    EXPECT_GT(nReads, 0);
    EXPECT_EQ(ReadFile(Path("target")), strA);
    EXPECT_EQ(CountEntries(), 3);
}

} // namespace
