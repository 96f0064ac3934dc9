// SPDX-License-Identifier: GPL-3.0-or-later
#include "CameraLines.h"

CCameraLines::CCameraLines(IDeviceApi& camera, Sink show, IDeviceApi::StatusCallback restore)
    : m_camera(camera), m_show(std::move(show)), m_restore(std::move(restore)) {
    m_camera.SetStatusCallback([this](const std::string& line) { Take(line); });
}

CCameraLines::~CCameraLines() {
    m_camera.SetStatusCallback(std::move(m_restore));
}

void CCameraLines::SetHideRepeats(bool bHide) {
    std::lock_guard lock(m_mutex);
    m_bHideRepeats = bHide;
}

std::string CCameraLines::LastLine() const {
    std::lock_guard lock(m_mutex);
    return m_strLast;
}

void CCameraLines::Take(const std::string& line) {
    {
        std::lock_guard lock(m_mutex);
        if (m_bHideRepeats && line == m_strLast)
            return;
        m_strLast = line;
    }
    if (m_show)
        m_show(line);
}
