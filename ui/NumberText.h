// SPDX-License-Identifier: GPL-3.0-or-later
// The conversions between number settings and the text of edit fields.
#pragma once

#include <string>

// "%d" of the value.
std::string NumberToText(int nValue);
// The decimal prefix of a text, after leading blanks and an optional sign:
// "15x" is 15, "x" and "" are 0. Clamped to the int range.
int DecimalPrefix(const std::string& strText);
// A whole integer (blanks around it allowed), as a number field takes it.
// False when the text is not one.
bool ParseInteger(const std::string& strText, long long* pnValue);
