#pragma once

#include <string>
#include <string_view>

namespace kestrove {

// The host of a stored URL, computed in SQL the same way by every statement so that hosts match
// across the report, alerts, classification, site check and tagging: for "http…" URLs the text after
// the first "//" up to the next "/", otherwise the first 40 characters. The archive's index on this
// expression over visits.url serves host look-ups only when a query spells it exactly as here.
inline constexpr std::string_view kHostExpression =
    "CASE WHEN url LIKE 'http%' THEN "
    "substr(substr(url, instr(url, '//') + 2), 1, "
    "CASE WHEN instr(substr(url, instr(url, '//') + 2), '/') > 0 "
    "THEN instr(substr(url, instr(url, '//') + 2), '/') - 1 "
    "ELSE length(url) END) "
    "ELSE substr(url, 1, 40) END";

// The same expression over another column reference, such as "v.url".
std::string hostExpression(std::string_view column = "url");

} // namespace kestrove
