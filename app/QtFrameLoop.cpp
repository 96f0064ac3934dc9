#include "QtFrameLoop.h"

#include <QThread>
#include <thread>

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
    std::thread([this, body = std::move(body)] {
        body();
        --m_nThreads;
    }).detach();
}
