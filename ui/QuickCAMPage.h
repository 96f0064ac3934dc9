// SPDX-License-Identifier: GPL-3.0-or-later
// "Image" for a device with its own dialogs: two buttons that open them.
#pragma once

#include "PropertyPage.h"

#include <functional>

class CQuickCAMPage : public CPropertyPage {
    Q_OBJECT
public:
    CQuickCAMPage(std::function<void()> showAdjust, std::function<void()> showSize,
                  QWidget* pParent = nullptr);

protected:
    void OnInitDialog() override {}
    bool OnKillActive() override { return true; }
};
