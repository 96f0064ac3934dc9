// SPDX-License-Identifier: GPL-3.0-or-later
#include "OwnedTemp.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Runs body in a child process that is then killed; returns its (now
// unused) process id.
template <typename Body> pid_t RunKilledChild(Body body) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        body();
        ::raise(SIGKILL);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return pid;
}

void Touch(const std::string& path) {
    ::close(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
}

// Last written a second more than the stale age ago.
void Age(const std::string& path) {
    const timespec then{::time(nullptr) - kStaleTemporarySeconds - 1, 0};
    const timespec times[2] = {then, then};
    ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

TEST(OwnedTempTest, OnlyTheTemporariesOfAGoneProcessAreRemoved) {
    CTempDir dir("owned-temp");
    // Each form of name the program makes, left by a process killed while
    // it held them.
    const std::vector<std::string> forms{".Snap%s0a1b2c3d.tmp", "Snap%sAbC123",
                                         "Pictova.CFG%sxYz789", "Pictova.JPG%s7.tmp",
                                         ".Pictova.BMP%sQwErTy"};
    const auto named = [&](const std::string& tag) {
        std::vector<std::string> names;
        for (std::string form : forms)
            names.push_back(form.replace(form.find("%s"), 2, tag));
        return names;
    };
    RunKilledChild([&] {
        for (const std::string& name : named(OwnedTempTag()))
            Touch(dir.Path(name));
    });
    for (const std::string& name : dir.List())
        Age(dir.Path(name));
    const std::vector<std::string> leftByTheKilled = Sorted(dir.List());
    ASSERT_EQ(leftByTheKilled.size(), forms.size());
    const long deadPid = OwnedTempOwner(leftByTheKilled[0]);
    ASSERT_GT(deadPid, 0);

    // What stays: this process's own files, a running process's, names the
    // program did not make (or made before it tagged them), and anything but
    // a plain file.
    const pid_t running = ::fork();
    if (running == 0) {
        ::pause();
        ::_exit(0);
    }
    const std::string dead = "-pictova-" + std::to_string(deadPid) + "-";
    std::vector<std::string> kept = named(OwnedTempTag());
    for (const std::string& name : named("-pictova-" + std::to_string(running) + "-"))
        kept.push_back(name);
    for (const char* name : {"Snap1a2B3c", ".Snapdeadbeef.tmp", "Pictova.CFG.aB3xYz",
                             "holiday-pictova-12-ab.jpg", "-pictova-1-x", "cam-pictova-01-ab"})
        kept.push_back(name);
    kept.push_back("Snap" + dead + "12 34"); // not a unique part the program makes
    for (const std::string& name : kept) {
        Touch(dir.Path(name));
        Age(dir.Path(name));
    }
    // Written lately under the id of a gone process: the id may be of a
    // writer in another PID namespace sharing the folder, still at work.
    const std::string fresh = "Pictova.JPG" + dead + "FrEsH1.tmp";
    Touch(dir.Path(fresh));
    kept.push_back(fresh);
    fs::create_directory(dir.Path("Images" + dead + "AbCdEf"));
    fs::create_symlink(dir.Path("Snap1a2B3c"), dir.Path("Snap" + dead + "LiNkEd"));
    kept.push_back("Images" + dead + "AbCdEf");
    kept.push_back("Snap" + dead + "LiNkEd");

    EXPECT_EQ(RemoveStaleTemporaries(dir.Root()), static_cast<int>(forms.size()));
    EXPECT_EQ(Sorted(dir.List()), Sorted(kept));
    EXPECT_EQ(RemoveStaleTemporaries(dir.Path("missing")), 0);

    ::kill(running, SIGKILL);
    ::waitpid(running, nullptr, 0);
}

} // namespace

TEST(OwnedTempTest, ASweepIsDueOnceItsStampIsAsOldAsAStaleFile) {
    CTempDir dir("owned-temp");
    const std::string stamp = dir.Path("stamp");
    EXPECT_TRUE(StaleSweepIsDue(stamp)) << "no stamp yet";
    EXPECT_FALSE(StaleSweepIsDue(stamp)) << "stamped just now";
    const struct {
        const char* what;
        time_t offset; // of the stamp's time from now
        bool bDue;
    } cases[] = {
        {"a minute old", -60, false},
        {"as old as a stale file", -kStaleTemporarySeconds - 1, true},
        {"in the future (the clock was set back)", 3600, true},
    };
    for (const auto& c : cases) {
        const timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) + c.offset, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, stamp.c_str(), times, 0), 0);
        EXPECT_EQ(StaleSweepIsDue(stamp), c.bDue) << c.what;
        EXPECT_FALSE(StaleSweepIsDue(stamp)) << c.what << ", then";
    }
}
