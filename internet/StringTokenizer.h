// SPDX-License-Identifier: GPL-3.0-or-later
// Splits a text at runs of delimiter characters. Each object keeps its own
// copy of the text and its tokens, so any number of threads may split at
// the same time.
#pragma once

#include <string>
#include <vector>

class CStringTokenizer {
public:
    // A run of delimiters counts as one and no token is ever empty; the
    // default delimiters (carriage return, line feed) give the non-empty
    // lines of a text.
    explicit CStringTokenizer(const std::string& strText,
                              const std::string& strDelimiters = "\r\n");

    int GetCount() const { return static_cast<int>(m_arrTokens.size()); }
    // The token at nIndex; empty for an index outside 0..GetCount()-1.
    const std::string& GetToken(int nIndex) const;

private:
    std::string m_strText;
    std::string m_strDelimiters;
    std::vector<std::string> m_arrTokens;
};
