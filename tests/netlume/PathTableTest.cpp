// SPDX-License-Identifier: MIT
// The path table's cache of resolved URL paths stays within its bounds
// whatever the requests, dropping the least recently used first.
#include "netlume/PathTable.h"

#include <gtest/gtest.h>
#include <string>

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
