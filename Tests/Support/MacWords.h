#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kestrove::testing {

// The places, key glyphs and words of a Mac that `text` names, in the order they are listed here;
// none for a text as a Linux desktop user should read it.
std::vector<std::string> macWords(std::string_view text);

} // namespace kestrove::testing
