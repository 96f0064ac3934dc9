// SPDX-License-Identifier: GPL-3.0-or-later
#include "NetworkCameraSource.h"

// Shared state of the network sources: the requested size, the size of the last picture and a
// failing flag. Deliver and Report are the two ends of a grab: one fills in the frame, the other
// names the camera in an error and hands back false.
CNetworkCameraSource::CNetworkCameraSource(CCameraUrl url, SNetworkCameraSettings settings,
                                           CDeviceStatus& status)
    : m_url(std::move(url)), m_settings(std::move(settings)),
      m_deadlines(CCameraRequest::DeadlinesFor(m_settings.nIntervalSeconds)), m_status(status) {}

SizeList CNetworkCameraSource::StandardSizes() const {
    const auto size = CurrentSize();
    // Without a picture or a positive requested width there is nothing to list.
    if (size.first <= 0)
        return {};
    return {size};
}

void CNetworkCameraSource::SetSize(int32_t width, int32_t height) {
    m_nReqWidth = width;
    m_nReqHeight = height;
}

std::pair<int32_t, int32_t> CNetworkCameraSource::CurrentSize() const {
    if (m_nWidth > 0)
        return {m_nWidth, m_nHeight};
    return {m_nReqWidth, m_nReqHeight};
}

void CNetworkCameraSource::Deliver(SFrame& frame, int32_t width, int32_t height) {
    frame.width = m_nWidth = width;
    frame.height = m_nHeight = height;
    frame.rgb.clear();
    frame.card = SFrame::SCard();
    // The flag is set in Report, so one recovery gives one notice.
    if (m_bFailing) {
        m_bFailing = false;
        m_status.Notice("Camera: " + m_url.Shown() + " is back");
    }
}

bool CNetworkCameraSource::Report(DevError error, const std::string& why) {
    m_bFailing = true;
    m_status.Report(error, "Camera: " + m_url.Shown() + " " + why);
    return false;
}
