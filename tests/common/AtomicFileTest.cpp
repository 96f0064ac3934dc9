// SPDX-License-Identifier: GPL-3.0-or-later
#include "AtomicFile.h"
#include "FileIo.h"
#include "OwnedTemp.h"
#include "TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Checks that a file is replaced whole or not at all: the new bytes go into a temporary in the
// same folder, which takes the target's place once it is filled. The success and failure tests
// repeat for each entry of kAll, in a fresh CTempDir per round, because durability must not change
// what a caller sees. The remaining tests cover symbolic links and the names that count as
// temporaries.
const EDurability kAll[] = {EDurability::Flushed, EDurability::Unflushed, EDurability::Scratch};

SReplaceOptions With(EDurability durability) {
    SReplaceOptions options;
    options.durability = durability;
    return options;
}

// Every durability choice replaces the content in one step, leaves nothing
// behind and keeps the old file's permission bits; a reader holding the old
// file keeps reading the old bytes.
TEST(ReplaceFile, ReplacesInOneStepWhateverTheDurability) {
    for (EDurability durability : kAll) {
        SCOPED_TRACE(static_cast<int>(durability));
        CTempDir dir;
        const std::string path = dir.Path("capture.jpg");
        // The mode is set by chmod after the write, because the mode of a newly created file
        // depends on the umask.
        dir.Write("capture.jpg", "old");
        ::chmod(path.c_str(), 0640);
        // Opened before the replacement, so this descriptor stays bound to the old file even after
        // its name points to the new one.
        CFd reader(::open(path.c_str(), O_RDONLY));
        std::string reason;
        std::string seenTemporary;
        ASSERT_TRUE(ReplaceFile(
            path,
            [&](int fd) {
                // The folder is listed from inside the fill callback, the moment when the old file
                // and the temporary exist side by side.
                for (const std::string& name : dir.List())
                    if (name != "capture.jpg")
                        seenTemporary = name;
                // The callback reports success as 0 and failure as an errno value.
                return WriteAll(fd, "new", 3) ? 0 : errno;
            },
            With(durability), reason));
        EXPECT_EQ(CTempDir::ReadFile(path), "new");
        EXPECT_EQ(dir.List(), std::vector<std::string>{"capture.jpg"});
        EXPECT_TRUE(IsReplaceTemporary(seenTemporary)) << seenTemporary;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        // The mask drops the file type bits of st_mode and keeps the permission bits.
        EXPECT_EQ(st.st_mode & 07777, 0640u);
        // The fourth byte stays zero and ends the string for the comparison after three bytes are
        // read.
        char old[4] = {};
        EXPECT_EQ(ReadUpTo(reader.Get(), old, 3), 3);
        EXPECT_STREQ(old, "old");
    }
}

// A failure anywhere keeps the old file and leaves no temporary: no such
// directory, a folder in the file's place, a fill that fails.
TEST(ReplaceFile, FailureKeepsTheOldFileAndLeavesNothing) {
    for (EDurability durability : kAll) {
        SCOPED_TRACE(static_cast<int>(durability));
        CTempDir dir;
        dir.Write("keep.txt", "old");
        dir.MakeDir("folder");
        std::string reason;
        EXPECT_FALSE(ReplaceFile(dir.Path("missing/x.txt"), "x", 1, With(durability), reason));
        EXPECT_EQ(reason, "No such file or directory");
        // A regular file can't be renamed over a folder, so this attempt fails at a later stage
        // than the one with no folder to write in.
        EXPECT_FALSE(ReplaceFile(dir.Path("folder"), "x", 1, With(durability), reason));
        EXPECT_TRUE(std::filesystem::is_directory(dir.Path("folder")));
        // The callback's own error code must come back twice, in errno and as text in the reason.
        EXPECT_FALSE(ReplaceFile(
            dir.Path("keep.txt"), [](int) { return ENOSPC; }, With(durability), reason));
        EXPECT_EQ(errno, ENOSPC);
        EXPECT_EQ(reason, "No space left on device");
        EXPECT_EQ(CTempDir::ReadFile(dir.Path("keep.txt")), "old");
        std::vector<std::string> names = dir.List();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"folder", "keep.txt"}));
    }
}

TEST(ReplaceFile, LinkReplacedOrFollowedAsAsked) {
    CTempDir dir;
    dir.Write("target.cfg", "old");
    // The link holds a relative name, which is resolved from the link's own folder.
    ASSERT_EQ(::symlink("target.cfg", dir.Path("link.cfg").c_str()), 0);
    std::string error;
    ASSERT_TRUE(WriteFileAtomically(dir.Path("link.cfg"), "followed", error));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.Path("link.cfg")));
    EXPECT_EQ(CTempDir::ReadFile(dir.Path("target.cfg")), "followed");

    // With default options the link itself is replaced by a regular file, so the former target
    // keeps "followed".
    ASSERT_TRUE(ReplaceFile(dir.Path("link.cfg"), "own", 3, SReplaceOptions(), error));
    EXPECT_FALSE(std::filesystem::is_symlink(dir.Path("link.cfg")));
    EXPECT_EQ(CTempDir::ReadFile(dir.Path("target.cfg")), "followed");
}

TEST(ReplaceFile, TemporaryNames) {
    // A valid name is this prefix, eight hex digits and ".tmp". The refused names each break one
    // part: no tag, no leading dot, an X among the digits, seven digits, another extension.
    const std::string tag = ".Snap" + OwnedTempTag();
    EXPECT_TRUE(IsReplaceTemporary(tag + "0123abcd.tmp"));
    EXPECT_FALSE(IsReplaceTemporary(".Snap0123abcd.tmp"));
    EXPECT_FALSE(IsReplaceTemporary(tag.substr(1) + "0123abcd.tmp"));
    EXPECT_FALSE(IsReplaceTemporary(tag + "0123abcX.tmp"));
    EXPECT_FALSE(IsReplaceTemporary(tag + "0123abc.tmp"));
    EXPECT_FALSE(IsReplaceTemporary(tag + "0123abcd.jpg"));
}

} // namespace
