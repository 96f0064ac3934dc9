// SPDX-License-Identifier: MIT
// Connections whose request header has not fully arrived, waiting in one
// event loop (epoll) instead of each holding a thread. The accepting thread
// reads what came at once; a header still incomplete is parked here, and
// the loop hands the connection on once its header is complete, past the
// size limit, ended, or past the header deadline.
#pragma once

#include "HeaderScan.h"

#include <chrono>
#include <cstdint>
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

    // Parks a connection with the bytes it sent so far; false when it cannot
    // (the loop is not open or full), and the caller keeps it.
    bool Park(CWEBSocket* pConnection, std::string strBytes, const CHeaderScan& scan);
    // One round of the loop, waiting at most nWaitMs: connections that are
    // ready (their bytes handed to their reader) are added to ready.
    void Poll(int nWaitMs, IClock& clock, uint32_t nHeaderTimeoutMs,
              std::vector<CWEBSocket*>& ready);
    // Ends a Poll now (from any thread).
    void Wake();
    // Accepts parking (Open) or refuses it and hands back every parked one.
    bool Open();
    std::vector<CWEBSocket*> Close();
    size_t Parked() const;

private:
    struct SParked {
        CWEBSocket* pConnection;
        std::string strBytes;
        CHeaderScan scan;
    };
    // Reads what the connection has; true when it is ready.
    static bool Gather(SParked& parked);
    void HandOver(std::unordered_map<int, std::unique_ptr<SParked>>::iterator it,
                  std::vector<CWEBSocket*>& ready);

    int m_nEpoll = -1;
    int m_nWake = -1;
    mutable std::mutex m_mutex;
    bool m_bOpen = false;
    std::unordered_map<int, std::unique_ptr<SParked>> m_parked;
    std::chrono::steady_clock::time_point m_nextDeadlineScan{};
};
