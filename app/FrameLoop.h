// SPDX-License-Identifier: GPL-3.0-or-later
// How work reaches the UI thread and how worker threads start. Qt's event
// loop implements it for the program; tests run everything by hand.
#pragma once

#include <functional>

class IFrameLoop {
public:
    virtual ~IFrameLoop() = default;
    // Runs the call later on the UI thread (a posted message).
    virtual void Post(std::function<void()> call) = 0;
    // Runs the call on the UI thread and returns when it has run (a sent
    // message); on the UI thread itself it runs at once.
    virtual void Send(std::function<void()> call) = 0;
    // Runs the body on a worker thread and returns at once.
    virtual void StartThread(std::function<void()> body) = 0;
};
