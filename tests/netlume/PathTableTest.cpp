// SPDX-License-Identifier: MIT
// The path table's cache of resolved URL paths stays within its bounds
// whatever the requests, dropping the least recently used first; the
// descriptors of its base directories follow a directory replaced.
#include "netlume/PathTable.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {
void Configure(CPathTable& table) {
    table.SetRoot("/srv/www");
    table.AddEntry("/pics~/srv/photos");
}
} // namespace

TEST(PathTableCache, DistinctPathsLeaveItAtItsBound) {
    struct SCase {
        const char* pWhat;
        size_t nPad;
    };
    const SCase cases[] = {{"short paths", 0}, {"long paths", 500}};
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pWhat);
        CPathTable table;
        Configure(table);
        const std::string pad(c.nPad, 'p');
        // One file has endless spellings: each one is a new key.
        for (int i = 0; i < 20000; ++i) {
            const std::string slashes(static_cast<size_t>(i % 7) + 1, '/');
            table.Resolve("/pics" + slashes + pad + std::to_string(i) + ".jpg");
        }
        EXPECT_LE(table.CacheSize(), CPathTable::kDefaultCacheEntries);
        EXPECT_LE(table.CacheBytes(), CPathTable::kDefaultCacheBytes);
        EXPECT_GT(table.CacheSize(), 0u);
    }
}

TEST(PathTableCache, LeastRecentlyUsedGoesFirst) {
    CPathTable table;
    Configure(table);
    table.SetCacheLimits(2, CPathTable::kDefaultCacheBytes);
    EXPECT_EQ(table.Resolve("/pics/a.jpg").strFullPath, "/srv/photos/a.jpg");
    table.Resolve("/pics/b.jpg");
    table.Resolve("/pics/a.jpg"); // a is now the most recent
    table.Resolve("/pics/c.jpg"); // b goes
    EXPECT_EQ(table.CacheSize(), 2u);

    // A cached resolution outlives an alias change; one dropped does not.
    table.AddEntry("/pics~/srv/other");
    EXPECT_EQ(table.Resolve("/pics/a.jpg").strFullPath, "/srv/photos/a.jpg");
    EXPECT_EQ(table.Resolve("/pics/b.jpg").strFullPath, "/srv/other/b.jpg");

    // An entry larger than the byte bound is not kept at all.
    table.SetCacheLimits(100, 300);
    EXPECT_LE(table.CacheBytes(), 300u);
    table.Resolve("/pics/" + std::string(400, 'x'));
    EXPECT_LE(table.CacheBytes(), 300u);
}

// A request may still hold the descriptor of a base directory that was just
// replaced: it stays open (and names the old directory) for a while, so its
// number cannot come back as some other file under that request.
TEST(PathTableBase, ReplacedDirectoryKeepsItsDescriptorForAWhile) {
    namespace fs = std::filesystem;
    const fs::path top = fs::path(::testing::TempDir()) / ("pathtable-" + std::to_string(getpid()));
    fs::remove_all(top);
    fs::create_directories(top / "root");
    const std::string root = (top / "root").string();
    struct stat before {};
    ASSERT_EQ(stat(root.c_str(), &before), 0);

    CPathTable table;
    const uint32_t t0 = 5000;
    const int old = table.BaseDescriptor(root, t0);
    ASSERT_GE(old, 0);
    fs::rename(top / "root", top / "old-root");
    fs::create_directories(top / "root");

    const int fresh = table.BaseDescriptor(root, t0 + 1000);
    ASSERT_GE(fresh, 0);
    EXPECT_NE(fresh, old);
    struct stat held {};
    ASSERT_EQ(fstat(old, &held), 0);
    EXPECT_EQ(held.st_ino, before.st_ino);

    // A minute on, the next check closes it.
    EXPECT_EQ(table.BaseDescriptor(root, t0 + 62000), fresh);
    EXPECT_EQ(fcntl(old, F_GETFD), -1);
    fs::remove_all(top);
}
