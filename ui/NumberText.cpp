// SPDX-License-Identifier: GPL-3.0-or-later
#include "NumberText.h"

#include <cctype>
#include <climits>

// Turns number settings into text and back. The two readers differ in strictness: DecimalPrefix
// takes the digits it finds and clamps them, while ParseInteger refuses a text that is not wholly
// a number.
std::string NumberToText(int nValue) {
    return std::to_string(nValue);
}

int DecimalPrefix(const std::string& strText) {
    size_t i = 0;
    while (i < strText.size() && std::isspace(static_cast<unsigned char>(strText[i])))
        ++i;
    bool bNegative = false;
    if (i < strText.size() && (strText[i] == '-' || strText[i] == '+'))
        bNegative = strText[i++] == '-';
    long long nValue = 0;
    for (; i < strText.size() && std::isdigit(static_cast<unsigned char>(strText[i])); ++i) {
        nValue = nValue * 10 + (strText[i] - '0');
        // Tested after each digit, so the long long can't overflow however long the text is:
        // "-3000000000" ends here with INT_MIN.
        if (nValue > INT_MAX)
            return bNegative ? INT_MIN : INT_MAX;
    }
    return static_cast<int>(bNegative ? -nValue : nValue);
}

bool ParseInteger(const std::string& strText, long long* pnValue) {
    size_t i = 0, n = strText.size();
    while (i < n && std::isspace(static_cast<unsigned char>(strText[i])))
        ++i;
    while (n > i && std::isspace(static_cast<unsigned char>(strText[n - 1])))
        --n;
    bool bNegative = false;
    if (i < n && (strText[i] == '-' || strText[i] == '+'))
        bNegative = strText[i++] == '-';
    // Nothing is left after the blanks and the sign, as with "" or "-".
    if (i == n)
        return false;
    long long nValue = 0;
    for (; i < n; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(strText[i])))
            return false;
        nValue = nValue * 10 + (strText[i] - '0');
        // 4294967295 still passes and 4294967296 fails, with either sign; TakeNumber then applies
        // the field's own range.
        if (nValue > 0xffffffffLL)
            return false;
    }
    *pnValue = bNegative ? -nValue : nValue;
    return true;
}
