// SPDX-License-Identifier: GPL-3.0-or-later
#include "RtspSource.h"

// Turns the reader's results into pictures and status lines. Open returns true even when the
// reader fails, so grabs can follow. A failed grab sets m_bFailing; the first good one clears it
// and reports the camera back once.
SizeList CRtspSource::StandardSizes() const {
    const auto size = m_reader.Size();
    if (size.first <= 0)
        return {};
    return {size};
}

void CRtspSource::Failed(const SRtspFailure& failure) {
    m_bFailing = true;
    m_status.Report(failure.error, failure.line);
}

bool CRtspSource::Open() {
    SRtspFailure failure;
    if (!m_reader.Open(failure) && failure.error != DevError::None)
        Failed(failure);
    return true;
}

bool CRtspSource::Grab(SFrame& frame) {
    SRtspFailure failure;
    if (!m_reader.Grab(frame, failure)) {
        Failed(failure);
        return false;
    }
    if (m_bFailing) {
        m_bFailing = false;
        m_status.Notice("Camera: " + m_reader.Address().Shown() + " is back");
    }
    return true;
}
