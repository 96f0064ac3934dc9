// SPDX-License-Identifier: MIT
#include "HtmlText.h"

// Builds an escaped copy in a single pass over the input, so the '&' of an inserted entity is not
// escaped again. Input that is already escaped is: "&lt;" becomes "&amp;lt;".
std::string HtmlEscaped(const std::string& strText, bool bApostrophe) {
    std::string out;
    out.reserve(strText.size());
    for (char c : strText) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            if (bApostrophe)
                out += "&#39;";
            else
                out += c;
            break;
        default:
            out += c;
        }
    }
    return out;
}
