// SPDX-License-Identifier: MIT
// The server's page counter list.
#include "netlume/PageCounter.h"
#include "netlume/Netlume.h"

#include <gtest/gtest.h>
#include <memory>

namespace {
// Reports its own destruction through the caller's flag, which must outlive it.
class CWatchedCounter : public CCounterObject {
public:
    CWatchedCounter(const char* pName, bool& bDestroyed)
        : CCounterObject(pName), m_bDestroyed(bDestroyed) {}
    ~CWatchedCounter() override { m_bDestroyed = true; }

private:
    bool& m_bDestroyed;
};
} // namespace

TEST(PageCounter, StartsEmptyCountsByNameAndEndsWithTheServer) {
    // Declared outside the inner block so that it can still be read after the server is gone.
    bool bDestroyed = false;
    {
        CNetlume server;
        CPageCounter& counters = *server.GetPageCounterPtr();
        EXPECT_EQ(counters.Size(), 0u);
        // Asking for an unknown name gives -1 and adds nothing; Increment creates the counter and
        // returns 1.
        EXPECT_EQ(counters.Count("/index.htm"), -1);
        EXPECT_EQ(counters.Increment("/index.htm"), 1);
        EXPECT_EQ(counters.Increment("/index.htm"), 2);
        EXPECT_EQ(counters.Increment("/other.htm"), 1);
        // The list takes ownership, and Increment finds this counter by name instead of adding
        // another, so the size ends at three.
        counters.Add(std::make_unique<CWatchedCounter>("/kept.htm", bDestroyed));
        EXPECT_EQ(counters.Increment("/kept.htm"), 1);
        EXPECT_EQ(counters.Count("/index.htm"), 2);
        EXPECT_EQ(counters.Size(), 3u);
        EXPECT_FALSE(bDestroyed);
    }
    EXPECT_TRUE(bDestroyed);
}
