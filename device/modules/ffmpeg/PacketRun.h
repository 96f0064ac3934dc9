// SPDX-License-Identifier: GPL-3.0-or-later
// The packets a decoder needs for the newest picture of a stream: those
// since the last key frame, in decode order. Nothing before the first key
// frame is kept, and a run that outgrows its bounds is dropped until the
// next key frame, so a stream without key frames cannot grow memory.
#pragma once

#include "LibavHandles.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class CPacketRun {
public:
    CPacketRun(size_t maxPackets, size_t maxBytes)
        : m_nMaxPackets(maxPackets), m_nMaxBytes(maxBytes) {}

    // Takes the packet's reference; `key`: a picture decodes from it alone.
    void Push(PacketPtr packet, bool key);
    // Drops everything (the connection ended); the next run starts at a key frame.
    void Clear();

    // Changes with every new run, so a decoder can tell whether the packets
    // it decoded last are still the start of this one.
    uint64_t Serial() const { return m_nSerial; }
    size_t Size() const { return m_packets.size(); }
    bool Empty() const { return m_packets.empty(); }
    // New references to the packets from index `first` on.
    std::vector<PacketPtr> CopyFrom(size_t first) const;
    // The newest packet (valid while the run is not empty).
    const AVPacket& Newest() const { return *m_packets.back(); }

private:
    size_t m_nMaxPackets;
    size_t m_nMaxBytes;
    uint64_t m_nSerial = 0;
    size_t m_nBytes = 0;
    std::vector<PacketPtr> m_packets;
};
