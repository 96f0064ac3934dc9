// SPDX-License-Identifier: GPL-3.0-or-later
// IFrameLoop on Qt's event loop: posts are queued calls to an object of the
// main thread, sends are blocking queued calls, workers are threads that
// stay for the next job; the jobs running are counted so shutdown can wait
// for them.
#pragma once

#include "FrameLoop.h"
#include "WorkerThreads.h"

#include <QObject>
#include <atomic>
#include <mutex>

class CQtFrameLoop : public IFrameLoop {
public:
    CQtFrameLoop();
    ~CQtFrameLoop() override;

    void Post(std::function<void()> call) override;
    void Send(std::function<void()> call) override;
    void StartThread(std::function<void()> body) override;

    int RunningThreads() const;

private:
    QObject m_context;
    std::atomic<int> m_nThreads{0};
    CWorkerThreads m_workers;
};
