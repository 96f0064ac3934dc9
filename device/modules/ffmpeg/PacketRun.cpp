// SPDX-License-Identifier: GPL-3.0-or-later
#include "PacketRun.h"

// Holds one run of packets: Push restarts it at a key frame, and both that and Clear change the
// serial, so an index into an old run is not used on a new one.
void CPacketRun::Push(PacketPtr packet, bool key) {
    if (key) {
        m_packets.clear();
        m_nBytes = 0;
        ++m_nSerial;
    } else if (m_packets.empty()) {
        return; // nothing decodes before the first key frame
    }
    m_nBytes += static_cast<size_t>(packet->size);
    m_packets.push_back(std::move(packet));
    if (m_packets.size() > m_nMaxPackets || m_nBytes > m_nMaxBytes)
        Clear();
}

void CPacketRun::Clear() {
    m_packets.clear();
    m_nBytes = 0;
    ++m_nSerial;
}

// Clones share the payload; first = 6 of 10 packets gives 6 to 9.
std::vector<PacketPtr> CPacketRun::CopyFrom(size_t first) const {
    std::vector<PacketPtr> copies;
    for (size_t i = first; i < m_packets.size(); ++i)
        copies.emplace_back(av_packet_clone(m_packets[i].get()));
    return copies;
}
