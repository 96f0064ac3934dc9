// SPDX-License-Identifier: MIT
// The cache of whole answers stays within its bounds whatever the files, and
// hands out an answer only for the file as it was read.
#include "AnswerCache.h"

#include <gtest/gtest.h>

#include <string>

namespace {
constexpr time_t kRead = 1766074000;

struct stat FileStat(ino_t ino, off_t size, time_t mtime = kRead - 60) {
    struct stat st {};
    st.st_dev = 1;
    st.st_ino = ino;
    st.st_size = size;
    st.st_mtim = {mtime, 0};
    st.st_ctim = {mtime, 0};
    return st;
}

CAnswerCache::AnswerPtr Answer(const struct stat& st) {
    auto a = std::make_shared<CAnswerCache::SAnswer>();
    a->strBytes = "HEADER\n\n" + std::string(static_cast<size_t>(st.st_size), 'b');
    a->nHeader = 8;
    return a;
}
} // namespace

TEST(AnswerCache, DistinctFilesLeaveItAtItsBound) {
    struct SCase {
        const char* pWhat;
        off_t nSize;
        size_t nEntries;
        size_t nBytes;
    };
    const SCase cases[] = {
        {"entries bound", 100, 16, CAnswerCache::kDefaultBytes},
        {"bytes bound", 60 * 1024, CAnswerCache::kDefaultEntries, 256 * 1024},
        {"default bounds", CAnswerCache::kMaxBody, CAnswerCache::kDefaultEntries,
         CAnswerCache::kDefaultBytes},
    };
    for (const SCase& c : cases) {
        SCOPED_TRACE(c.pWhat);
        CAnswerCache cache;
        cache.SetLimits(c.nEntries, c.nBytes);
        for (ino_t ino = 1; ino <= 5000; ++ino) {
            const struct stat st = FileStat(ino, c.nSize);
            cache.Store(st, "text/html", Answer(st), {kRead, 0});
            ASSERT_LE(cache.Entries(), c.nEntries);
            ASSERT_LE(cache.Bytes(), c.nBytes);
        }
        EXPECT_GT(cache.Entries(), 0u);
        // The most recent file is kept, the first long gone.
        EXPECT_TRUE(cache.Find(FileStat(5000, c.nSize), "text/html"));
        EXPECT_FALSE(cache.Find(FileStat(1, c.nSize), "text/html"));
    }
}

TEST(AnswerCache, OnlyTheFileAsItWasReadIsAnswered) {
    CAnswerCache cache;
    cache.SetLimits(2, CAnswerCache::kDefaultBytes);
    const struct stat a = FileStat(1, 10), b = FileStat(2, 10), c = FileStat(3, 10);
    cache.Store(a, "text/html", Answer(a), {kRead, 0});
    cache.Store(b, "text/html", Answer(b), {kRead, 0});
    EXPECT_TRUE(cache.Find(a, "text/html")); // a is now the most recent
    cache.Store(c, "text/html", Answer(c), {kRead, 0});
    EXPECT_FALSE(cache.Find(b, "text/html"));
    EXPECT_TRUE(cache.Find(a, "text/html"));
    EXPECT_FALSE(cache.Find(a, "image/jpeg")); // another type is another answer

    struct SCase {
        const char* pWhat;
        void (*change)(struct stat&);
    };
    const SCase changes[] = {
        {"new size", [](struct stat& st) { st.st_size += 1; }},
        {"new modification time", [](struct stat& st) { st.st_mtim.tv_nsec += 1; }},
        {"new change time", [](struct stat& st) { st.st_ctim.tv_nsec += 1; }},
    };
    for (const SCase& change : changes) {
        SCOPED_TRACE(change.pWhat);
        cache.Store(a, "text/html", Answer(a), {kRead, 0});
        struct stat now = a;
        change.change(now);
        EXPECT_FALSE(cache.Find(now, "text/html"));
        // The stale answer is gone for good, even for the old times.
        EXPECT_FALSE(cache.Find(a, "text/html"));
    }

    // A file changed in the last two seconds, or larger than the bound, is
    // not kept.
    const struct stat fresh = FileStat(4, 10, kRead - 1);
    cache.Store(fresh, "text/html", Answer(fresh), {kRead, 0});
    EXPECT_FALSE(cache.Find(fresh, "text/html"));
    const struct stat large = FileStat(5, CAnswerCache::kMaxBody + 1);
    cache.Store(large, "text/html", Answer(large), {kRead, 0});
    EXPECT_FALSE(cache.Find(large, "text/html"));
}

// Found by a stat of a path alone, an answer is handed out only for the
// path its file was last opened safely by.
TEST(AnswerCache, FoundByPathOnlyForTheRecordedPath) {
    CAnswerCache cache;
    const struct stat a = FileStat(1, 10);
    const std::string here = CAnswerCache::PathKey("/srv/www", "a.html");
    const std::string there = CAnswerCache::PathKey("/srv/www", "b/a.html");
    cache.Store(a, "text/html", Answer(a), {kRead, 0}, here);
    EXPECT_TRUE(cache.FindAt(a, "text/html", here));
    EXPECT_FALSE(cache.FindAt(a, "text/html", there));
    EXPECT_FALSE(cache.FindAt(a, "text/html", ""));
    EXPECT_NE(CAnswerCache::PathKey("/srv/www/b", "a.html"), there);

    // The same file opened by another path moves the record there.
    EXPECT_TRUE(cache.Find(a, "text/html", there));
    EXPECT_TRUE(cache.FindAt(a, "text/html", there));
    EXPECT_FALSE(cache.FindAt(a, "text/html", here));

    struct stat changed = a;
    changed.st_ctim.tv_nsec += 1;
    EXPECT_FALSE(cache.FindAt(changed, "text/html", there));
    EXPECT_EQ(cache.Entries(), 0u);
}
