// SPDX-License-Identifier: GPL-3.0-or-later
#include "PacketRun.h"

#include <gtest/gtest.h>

namespace {

PacketPtr Packet(int size) {
    PacketPtr packet(av_packet_alloc());
    EXPECT_EQ(av_new_packet(packet.get(), size), 0);
    return packet;
}

TEST(PacketRunTest, KeepsThePacketsSinceTheLastKeyFrame) {
    CPacketRun run(8, 1000);
    run.Push(Packet(10), false); // before any key frame: undecodable
    EXPECT_TRUE(run.Empty());
    run.Push(Packet(10), true);
    run.Push(Packet(10), false);
    const uint64_t first = run.Serial();
    EXPECT_EQ(run.Size(), 2u);
    EXPECT_EQ(run.CopyFrom(1).size(), 1u);
    run.Push(Packet(10), true);
    EXPECT_EQ(run.Size(), 1u);
    EXPECT_NE(run.Serial(), first);
}

TEST(PacketRunTest, ARunBeyondItsBoundsIsDroppedUntilTheNextKeyFrame) {
    struct SCase {
        const char* name;
        int packets;
        int size;
    } cases[] = {{"too many packets", 9, 10}, {"too many bytes", 3, 400}};
    for (const SCase& c : cases) {
        CPacketRun run(8, 1000);
        run.Push(Packet(c.size), true);
        for (int i = 1; i < c.packets; ++i)
            run.Push(Packet(c.size), false);
        EXPECT_TRUE(run.Empty()) << c.name;
        run.Push(Packet(c.size), false);
        EXPECT_TRUE(run.Empty()) << c.name;
        run.Push(Packet(c.size), true);
        EXPECT_EQ(run.Size(), 1u) << c.name;
    }
}

} // namespace
