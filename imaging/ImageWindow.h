// SPDX-License-Identifier: GPL-3.0-or-later
// An image window: the picture component plus the few steps built on it
// (grey conversion, resize, caption). It holds no widget; a view shows the
// picture by listening for repaints on Lead() and copying its pixels.
#pragma once

#include "Caption.h"
#include "Lead.h"

#include <string>

class CImageWindow {
public:
    CImageWindow() = default;

    CLead& Lead() { return m_lead; }

    // Plain load and save; 0 on success, as the component answers.
    short Load(const std::string& strPath) { return m_lead.Load(strPath, 0, 0, 1); }
    short Save(const std::string& strPath, short nFormat, short nBits, short nQuality) {
        return m_lead.Save(strPath, nFormat, nBits, nQuality, false);
    }

    void ConvertToGrayscale() { m_lead.ConvertToGrayscale(8); }
    // Stretches the picture to exactly width by height.
    void ResizeImage(int nWidth, int nHeight);
    // Draws strText into the picture with style; what is drawn stays in the
    // picture that is saved next.
    void DrawCaption(const SCaptionStyle& style, const std::string& strText);

    // A view that shows this window stretches the picture over its whole area.
    void SetFillWindow(bool bFill) { m_bFillWindow = bFill; }
    bool GetFillWindow() const { return m_bFillWindow; }

private:
    CLead m_lead;
    bool m_bFillWindow = false;
};
