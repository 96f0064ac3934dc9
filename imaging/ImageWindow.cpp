// SPDX-License-Identifier: GPL-3.0-or-later
#include "ImageWindow.h"

// The filter is set first because Resize reads it; it also stays in force for later resizes.
void CImageWindow::ResizeImage(int nWidth, int nHeight) {
    m_lead.SetResizeFilter(CLead::kResizeResample);
    m_lead.Resize(static_cast<float>(nWidth), static_cast<float>(nHeight), 0);
}

void CImageWindow::DrawCaption(const SCaptionStyle& style, const std::string& strText) {
    // Null when no picture is loaded. Otherwise the picture stays locked until ReleaseDC, so no
    // path may leave between the two.
    SCanvas* canvas = m_lead.GetDC();
    if (!canvas)
        return;
    DrawCaptionText(canvas, style, strText);
    m_lead.ReleaseDC();
    m_lead.SetAutoRepaint(false);
    m_lead.Refresh();
    m_lead.SetAutoRepaint(true);
    m_lead.ForceRepaint();
}
