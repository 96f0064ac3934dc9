// SPDX-License-Identifier: MIT
// Connections whose request header has not fully arrived, waiting in one
// event loop (epoll) instead of each holding a thread. The accepting thread
// reads what came at once; a header still incomplete is parked here, and
// the loop hands the connection on once its header is complete, past the
// size limit, ended, or past the header deadline. Over TLS the handshake
// runs here too, step by step as the client's bytes come.
//
// Several threads may run the loop at once (Poll): each connection is
// armed for one event at a time, so one thread at a time works on it, and
// no thread holds the lock while it reads or shakes hands.
#pragma once

#include "HeaderScan.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CWEBSocket;
class IClock;

class CHeaderGatherer {
public:
    // Connections parked at most; beyond it a header is read on its thread.
    static constexpr size_t kMaxParked = 16384;

    CHeaderGatherer();
    ~CHeaderGatherer();
    CHeaderGatherer(const CHeaderGatherer&) = delete;
    CHeaderGatherer& operator=(const CHeaderGatherer&) = delete;

    // How one accept on the listening socket went.
    enum class EAccept {
        Connection, // a new connection, counted and ready to park
        Again,      // nothing (or a passing failure): wait for the next client
        Pause,      // a shortage (descriptors, threads): try again in a moment
        Stop,       // accepting has ended
    };
    using AcceptFn = std::function<EAccept(CWEBSocket*& pConnection)>;
    // The loop's threads accept on the listening socket fd themselves (it
    // does not block) and park each connection: until Close.
    bool Listen(int fd, AcceptFn accept);

    // Parks a connection with the bytes it sent so far; false when it cannot
    // (the loop is not open or full), and the caller keeps it.
    bool Park(CWEBSocket* pConnection, std::string strBytes, const CHeaderScan& scan);
    // One round of the loop, waiting at most nWaitMs and taking at most
    // nEvents events: connections that are ready (their bytes handed to
    // their reader) are added to ready.
    void Poll(int nWaitMs, IClock& clock, uint32_t nHeaderTimeoutMs,
              std::vector<CWEBSocket*>& ready, int nEvents = kMaxEvents);
    // Ends every Poll now, and every later one at once until Open (from any
    // thread).
    void Wake();
    // Accepts parking (Open) or refuses it and hands back every parked one.
    // Close only once no thread is in Poll.
    bool Open();
    std::vector<CWEBSocket*> Close();
    size_t Parked() const;

private:
    static constexpr int kMaxEvents = 256;
    struct SParked {
        CWEBSocket* pConnection;
        std::string strBytes;
        CHeaderScan scan;
        // A thread of the loop works on it (outside the lock).
        bool bBusy = false;
    };
    using Map = std::unordered_map<int, std::unique_ptr<SParked>>;
    // Reads what the connection has; true when it is ready.
    static bool Gather(SParked& parked);
    // Arms the connection for its next event; false when epoll refuses.
    bool Arm(int fd, const SParked& parked, int nOperation);
    // Out of the table (under the lock), then to its thread (without it).
    std::unique_ptr<SParked> Take(Map::iterator it);
    void HandOver(int fd, std::unique_ptr<SParked> pParked, std::vector<CWEBSocket*>& ready);
    void HandOverLate(IClock& clock, uint32_t nHeaderTimeoutMs, std::vector<CWEBSocket*>& ready);
    // One client from the listening socket, then the socket armed again
    // (or later, after a shortage).
    void AcceptOne(std::vector<CWEBSocket*>& ready);
    bool ArmListen(int nOperation);
    void ResumeListen();

    int m_nEpoll = -1;
    int m_nWake = -1;
    mutable std::mutex m_mutex;
    bool m_bOpen = false;
    Map m_parked;
    // The listening socket the loop accepts on, or -1; how, and when to
    // take it up again after a shortage (steady clock ticks, 0 = not paused).
    int m_nListen = -1;
    AcceptFn m_accept;
    std::atomic<int64_t> m_nListenResume{0};
    // When the deadlines are looked at next (steady clock ticks).
    std::atomic<int64_t> m_nNextDeadlineScan{0};
};
