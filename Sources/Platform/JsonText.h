#pragma once

#include <cstddef>
#include <string_view>

namespace kestrove::platform {

// Whether arrays and objects in the JSON text nest no deeper than the limit. Counted on the text
// alone, so it is cheap to ask before parsing input that could be nested deeply enough to exhaust
// memory or, when the parsed value is copied or written, the stack. Brackets inside strings do not
// count; text that is not JSON at all is left to the parser.
bool jsonTextNestingWithin(std::string_view text, std::size_t limit);

} // namespace kestrove::platform
