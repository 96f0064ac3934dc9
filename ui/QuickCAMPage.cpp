// SPDX-License-Identifier: GPL-3.0-or-later
#include "QuickCAMPage.h"

#include <QPushButton>
#include <QVBoxLayout>

// Builds a page of two buttons that hold no values of their own: each click runs the callback
// given for it, of which the button's lambda keeps a copy.
CQuickCAMPage::CQuickCAMPage(std::function<void()> showAdjust, std::function<void()> showSize,
                             QWidget* pParent)
    : CPropertyPage("Image", pParent) {
    auto* pLayout = new QVBoxLayout(this);
    auto* pAdjust = new QPushButton("Contrast and Brightness", this);
    auto* pSize = new QPushButton("Image Size", this);
    pLayout->addWidget(pAdjust);
    pLayout->addWidget(pSize);
    pLayout->addStretch();
    connect(pAdjust, &QPushButton::clicked, this, [showAdjust] {
        // Calling an empty std::function throws, so a missing callback makes the click do nothing.
        if (showAdjust)
            showAdjust();
    });
    connect(pSize, &QPushButton::clicked, this, [showSize] {
        if (showSize)
            showSize();
    });
}
