// SPDX-License-Identifier: GPL-3.0-or-later
// One list of setting and page field pairs serves both directions of a
// configuration sheet's exchange: into the pages when the sheet opens, back
// into the settings record on OK.
#pragma once

#include "NumberText.h"

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <string>

class CSheetExchange {
public:
    explicit CSheetExchange(bool bToSettings) : m_bToSettings(bToSettings) {}

    bool ToSettings() const { return m_bToSettings; }

    template <typename TSetting, typename TField>
    void operator()(TSetting& setting, TField& field) const {
        if (m_bToSettings)
            setting = field;
        else
            field = setting;
    }
    template <typename T, std::size_t N> void operator()(T (&setting)[N], T (&field)[N]) const {
        if (m_bToSettings)
            std::copy(std::begin(field), std::end(field), setting);
        else
            std::copy(std::begin(setting), std::end(setting), field);
    }
    // A number shown in an edit box.
    void Number(int& setting, std::string& field) const {
        if (m_bToSettings)
            setting = DecimalPrefix(field);
        else
            field = NumberToText(setting);
    }

private:
    bool m_bToSettings;
};
