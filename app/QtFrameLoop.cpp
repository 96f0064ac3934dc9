// SPDX-License-Identifier: GPL-3.0-or-later
#include "QtFrameLoop.h"

#include <QAbstractEventDispatcher>
#include <QThread>

namespace {

// Held by a worker from its count's decrement to the end of its wake-up, so
// that whoever sees the count reach zero (and may then end the application
// and its dispatcher) sees it only once the worker is done with both.
std::mutex g_threadEndMutex;

} // namespace

CQtFrameLoop::CQtFrameLoop() = default;

CQtFrameLoop::~CQtFrameLoop() = default;

void CQtFrameLoop::Post(std::function<void()> call) {
    QMetaObject::invokeMethod(&m_context, std::move(call), Qt::QueuedConnection);
}

void CQtFrameLoop::Send(std::function<void()> call) {
    if (QThread::currentThread() == m_context.thread())
        call();
    else
        QMetaObject::invokeMethod(&m_context, std::move(call), Qt::BlockingQueuedConnection);
}

void CQtFrameLoop::StartThread(std::function<void()> body) {
    ++m_nThreads;
    // A job's end wakes the UI thread, which may be waiting for it; the
    // dispatcher outlives this object (it belongs to the application).
    QAbstractEventDispatcher* pDispatcher = QAbstractEventDispatcher::instance(m_context.thread());
    m_workers.Start([this, pDispatcher, body = std::move(body)] {
        body();
        std::lock_guard lock(g_threadEndMutex);
        --m_nThreads;
        if (pDispatcher)
            pDispatcher->wakeUp();
    });
}

int CQtFrameLoop::RunningThreads() const {
    std::lock_guard lock(g_threadEndMutex);
    return m_nThreads.load();
}
