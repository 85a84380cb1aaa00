#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kestrove::text {

// UTF-8 with every ill-formed sequence replaced by U+FFFD.
std::string repairUTF8(std::string_view bytes);
// The first `count` user-perceived characters (grapheme clusters) of the text.
std::string prefixCharacters(std::string_view utf8, std::size_t count);
// The number of user-perceived characters.
std::size_t characterCount(std::string_view utf8);

} // namespace kestrove::text
