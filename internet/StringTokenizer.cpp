// SPDX-License-Identifier: GPL-3.0-or-later
#include "StringTokenizer.h"

// Cuts the text into tokens once, in the constructor; lookups then index the stored list.
// "a\r\n\r\nb" gives "a" and "b", and a text of delimiters alone gives none.
CStringTokenizer::CStringTokenizer(const std::string& strText, const std::string& strDelimiters)
    : m_strText(strText), m_strDelimiters(strDelimiters) {
    size_t nPos = m_strText.find_first_not_of(m_strDelimiters);
    while (nPos != std::string::npos) {
        size_t nEnd = m_strText.find_first_of(m_strDelimiters, nPos);
        m_arrTokens.push_back(m_strText.substr(nPos, nEnd - nPos));
        nPos = m_strText.find_first_not_of(m_strDelimiters, nEnd);
    }
}

const std::string& CStringTokenizer::GetToken(int nIndex) const {
    // Static, so the reference returned for a bad index stays valid after the call.
    static const std::string kEmpty;
    if (nIndex < 0 || nIndex >= GetCount())
        return kEmpty;
    return m_arrTokens[static_cast<size_t>(nIndex)];
}
