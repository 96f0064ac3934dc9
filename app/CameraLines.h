// SPDX-License-Identifier: GPL-3.0-or-later
// The camera's status lines on their way to the status log. The layer shows
// each condition once until the camera works again, but every new attempt to
// open it starts afresh: while a run waits for its camera and tries it again
// and again, a line is shown only when it differs from the one before.
#pragma once

#include "DeviceApi.h"

#include <functional>
#include <mutex>
#include <string>

class CCameraLines {
public:
    using Sink = std::function<void(const std::string&)>;

    // The camera's lines go to show from now on, and to restore once this
    // goes away.
    CCameraLines(IDeviceApi& camera, Sink show, IDeviceApi::StatusCallback restore);
    ~CCameraLines();
    CCameraLines(const CCameraLines&) = delete;
    CCameraLines& operator=(const CCameraLines&) = delete;

    // While set, a line equal to the last one is not shown again.
    void SetHideRepeats(bool bHide);
    // The last line the camera gave (why it could not be opened, say).
    std::string LastLine() const;

private:
    void Take(const std::string& line);

    IDeviceApi& m_camera;
    Sink m_show;
    IDeviceApi::StatusCallback m_restore;
    mutable std::mutex m_mutex;
    bool m_bHideRepeats = false;
    std::string m_strLast;
};
