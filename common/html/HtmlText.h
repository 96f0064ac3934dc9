// SPDX-License-Identifier: MIT
// Text placed in generated pages: names and paths are shown, never taken as
// markup.
#pragma once

#include <string>

// '&', '<', '>' and '"' as character entities; everything else unchanged.
// With bApostrophe '\'' too, for values that may stand in single-quoted
// attributes.
std::string HtmlEscaped(const std::string& strText, bool bApostrophe = false);
