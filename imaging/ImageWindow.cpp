#include "ImageWindow.h"

void CImageWindow::ResizeImage(int nWidth, int nHeight) {
    m_lead.SetResizeFilter(CLead::kResizeResample);
    m_lead.Resize(static_cast<float>(nWidth), static_cast<float>(nHeight), 0);
}

void CImageWindow::DrawCaption(const SCaptionStyle& style, const std::string& strText) {
    cairo_t* cr = m_lead.GetDC();
    if (!cr)
        return;
    DrawCaptionText(cr, style, strText);
    m_lead.ReleaseDC();
    m_lead.SetAutoRepaint(false);
    m_lead.Refresh();
    m_lead.SetAutoRepaint(true);
    m_lead.ForceRepaint();
}
