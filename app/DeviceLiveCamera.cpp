// SPDX-License-Identifier: GPL-3.0-or-later
#include "DeviceLiveCamera.h"

void CDeviceLiveCamera::SetFrameSize(int nWidth, int nHeight) {
    m_nWidth = nWidth;
    m_nHeight = nHeight;
}

bool CDeviceLiveCamera::GrabLiveFrame(SFrame& frame) {
    // Before the first timed capture the device may still have its own
    // default size.
    if (m_nWidth > 0 && m_nHeight > 0 && m_size) {
        m_size(m_nWidth, m_nHeight);
        m_nWidth = m_nHeight = 0;
    }
    // Straight into the view's frame: one picture's buffer, no copy.
    return m_grab(frame) == 1;
}
