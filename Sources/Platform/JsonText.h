#pragma once

#include <cstddef>
#include <string_view>

namespace kestrove::platform {

// Whether arrays and objects in the JSON text nest no deeper than the limit. Counted on the text
// alone, so it is cheap to ask before parsing input that could be nested deeply enough to exhaust
// memory or, when the parsed value is copied or written, the stack. Brackets inside strings do not
// count; text that is not JSON at all is left to the parser.
bool jsonTextNestingWithin(std::string_view text, std::size_t limit);

// At most how many bytes parsing the JSON text takes in memory, the parsed value and the parser's
// own buffer together, counted on the text alone. Input from outside is refused above a budget
// before it is parsed: a few kilobytes of small objects otherwise grow thirty-fold in memory.
std::size_t jsonTextParsedSize(std::string_view text);

} // namespace kestrove::platform
