// Hit statistics of the server (its own lock). Filled in with the status page.
#pragma once

#include <ctime>
#include <mutex>

class CStatistics {
public:
    explicit CStatistics(std::time_t tStart) : m_tStart(tStart) {}

    // One connection served.
    void CountConnection() {
        std::lock_guard lock(m_mutex);
        ++m_nConnections;
    }
    long Connections() const {
        std::lock_guard lock(m_mutex);
        return m_nConnections;
    }
    std::time_t StartReference() const { return m_tStart; }

private:
    mutable std::mutex m_mutex;
    std::time_t m_tStart;
    long m_nConnections = 0;
};
