// SPDX-License-Identifier: GPL-3.0-or-later
#include "WorkerThreads.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

struct CWorkerThreads::SState {
    std::mutex mutex;
    std::condition_variable wake;
    bool bClosed = false;
    // Every worker that may still run. A waiting one has no job; a job is
    // handed to one worker in particular, so the pool always knows which
    // workers are at work.
    struct SWorker {
        std::thread thread;
        bool bWaiting = false;
        std::function<void()> job;
    };
    std::map<std::thread::id, SWorker> workers;
    int nWaiting = 0;
    // Workers that ended on their own, to be joined.
    std::vector<std::thread> ended;
};

namespace {

void Work(const std::shared_ptr<CWorkerThreads::SState>& state, std::function<void()> job) {
    const std::thread::id self = std::this_thread::get_id();
    for (;;) {
        job();
        // What the job holds goes before the worker waits, as it would when
        // its thread ended.
        job = nullptr;
        std::unique_lock lock(state->mutex);
        if (state->bClosed)
            return; // detached by the pool's end
        auto it = state->workers.find(self);
        if (state->nWaiting >= CWorkerThreads::kMaxWaiting) {
            state->ended.push_back(std::move(it->second.thread));
            state->workers.erase(it);
            return;
        }
        CWorkerThreads::SState::SWorker& worker = it->second;
        worker.bWaiting = true;
        ++state->nWaiting;
        state->wake.wait(lock, [&] { return state->bClosed || worker.job; });
        if (!worker.job)
            return; // the pool is gone, and joins this worker
        job = std::move(worker.job);
        worker.job = nullptr;
    }
}

} // namespace

CWorkerThreads::CWorkerThreads() : m_state(std::make_shared<SState>()) {}

CWorkerThreads::~CWorkerThreads() {
    // Waiting workers are joined: a thread must not end after the process
    // began to exit, when the libraries it used (OpenSSL's per-thread state
    // through libcurl) are already torn down. A running job finishes on its
    // own, detached.
    std::vector<std::thread> join;
    {
        std::lock_guard lock(m_state->mutex);
        m_state->bClosed = true;
        join = std::move(m_state->ended);
        for (auto& [id, worker] : m_state->workers) {
            if (worker.bWaiting)
                join.push_back(std::move(worker.thread));
            else
                worker.thread.detach();
        }
    }
    m_state->wake.notify_all();
    for (std::thread& thread : join)
        thread.join();
}

void CWorkerThreads::Start(std::function<void()> job) {
    std::vector<std::thread> ended;
    {
        std::lock_guard lock(m_state->mutex);
        ended = std::move(m_state->ended);
        bool bHanded = false;
        for (auto& [id, worker] : m_state->workers) {
            if (worker.bWaiting) {
                worker.bWaiting = false;
                --m_state->nWaiting;
                worker.job = std::move(job);
                bHanded = true;
                break;
            }
        }
        if (!bHanded) {
            // Registered before it can look itself up: the lock is held.
            std::thread thread(Work, m_state, std::move(job));
            const std::thread::id id = thread.get_id();
            m_state->workers[id].thread = std::move(thread);
        } else {
            m_state->wake.notify_all();
        }
    }
    for (std::thread& thread : ended)
        thread.join();
}

int CWorkerThreads::Waiting() const {
    std::lock_guard lock(m_state->mutex);
    return m_state->nWaiting;
}
