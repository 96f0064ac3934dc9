// SPDX-License-Identifier: GPL-3.0-or-later
#include "HttpRequest.h"
#include "StringTokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(UrlEncode, EncodesFormValuesByteByByte) {
    struct SCase {
        const char* pszWhy;
        std::string strIn;
        std::string strOut;
    } cases[] = {
        {"blank, '?' and '&'", "a b?c&d", "a+b%3fc%26d"},
        {"'=', '+' and friends pass", "x=1+2", "x=1+2"},
        {"punctuation 33..122 passes", "/:#%!~", "/:#%!%7e"},
        {"tab is a control byte", "\t", "%09"},
        {"bytes above 122", "{|}\x7f", "%7b%7c%7d%7f"},
        {"byte 233", "\xe9", "%e9"},
        {"line ends", "a\r\nb", "a%0d%0ab"},
        {"empty", "", ""},
        {"stops at a zero byte", std::string("ab\0cd", 5), "ab"},
    };
    for (const SCase& c : cases)
        EXPECT_EQ(UrlEncode(c.strIn), c.strOut) << c.pszWhy;
}

TEST(StringTokenizer, SplitsAtRunsOfDelimiters) {
    struct SCase {
        const char* pszWhy;
        std::string strText;
        std::string strDelimiters;
        std::vector<std::string> arrTokens;
    } cases[] = {
        {"lines, CR LF and blank lines dropped",
         "one\r\n\r\ntwo\nthree\r\n",
         "\r\n",
         {"one", "two", "three"}},
        {"runs count as one",
         "A Dec. 17, 2026 13:53:44",
         " .,:\t\n",
         {"A", "Dec", "17", "2026", "13", "53", "44"}},
        {"only delimiters", "\r\n\n\r", "\r\n", {}},
        {"empty text", "", "\r\n", {}},
        {"no delimiter in the text", "whole", "\r\n", {"whole"}},
    };
    for (const SCase& c : cases) {
        CStringTokenizer tokens(c.strText, c.strDelimiters);
        ASSERT_EQ(tokens.GetCount(), static_cast<int>(c.arrTokens.size())) << c.pszWhy;
        for (size_t i = 0; i < c.arrTokens.size(); ++i)
            EXPECT_EQ(tokens.GetToken(static_cast<int>(i)), c.arrTokens[i]) << c.pszWhy;
    }
}

TEST(StringTokenizer, IndexOutsideTheTokensGivesEmpty) {
    CStringTokenizer tokens("a\nb");
    EXPECT_EQ(tokens.GetToken(-1), "");
    EXPECT_EQ(tokens.GetToken(2), "");
}
