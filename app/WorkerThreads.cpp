// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerThreads.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

struct CWorkerThreads::SState {
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> jobs; // each has a waiting worker
    int nWaiting = 0;
    bool bClosed = false;
};

namespace {

void Work(const std::shared_ptr<CWorkerThreads::SState>& state, std::function<void()> job) {
    for (;;) {
        job();
        // What the job holds goes before the worker waits, as it would when
        // its thread ended.
        job = nullptr;
        std::unique_lock lock(state->mutex);
        if (state->bClosed || state->nWaiting >= CWorkerThreads::kMaxWaiting)
            return;
        ++state->nWaiting;
        state->wake.wait(lock, [&] { return state->bClosed || !state->jobs.empty(); });
        --state->nWaiting;
        // A job handed over before the pool closed still runs.
        if (state->jobs.empty())
            return;
        job = std::move(state->jobs.front());
        state->jobs.pop_front();
    }
}

} // namespace

CWorkerThreads::CWorkerThreads() : m_state(std::make_shared<SState>()) {}

CWorkerThreads::~CWorkerThreads() {
    {
        std::lock_guard lock(m_state->mutex);
        m_state->bClosed = true;
    }
    m_state->wake.notify_all();
}

void CWorkerThreads::Start(std::function<void()> job) {
    {
        std::lock_guard lock(m_state->mutex);
        if (m_state->nWaiting > static_cast<int>(m_state->jobs.size())) {
            m_state->jobs.push_back(std::move(job));
            m_state->wake.notify_one();
            return;
        }
    }
    std::thread(Work, m_state, std::move(job)).detach();
}

int CWorkerThreads::Waiting() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->nWaiting - static_cast<int>(m_state->jobs.size());
}
