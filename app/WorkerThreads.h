// SPDX-License-Identifier: GPL-3.0-or-later
// Worker threads that stay for the next job. A job goes to a worker waiting
// for one, else to a new thread; a worker whose job is done waits for the
// next one unless enough others already wait, and then ends. When the pool
// goes, waiting workers end and are joined; a running job finishes on its
// own, on its detached thread.
#pragma once

#include <functional>
#include <memory>

class CWorkerThreads {
public:
    CWorkerThreads();
    ~CWorkerThreads();
    CWorkerThreads(const CWorkerThreads&) = delete;
    CWorkerThreads& operator=(const CWorkerThreads&) = delete;

    // Runs the job on a worker thread and returns at once.
    void Start(std::function<void()> job);
    // Workers waiting for a job now.
    int Waiting() const;

    // Workers waiting for a job at most: a capture and an upload at once.
    static constexpr int kMaxWaiting = 2;

    struct SState;

private:
    std::shared_ptr<SState> m_state;
};
