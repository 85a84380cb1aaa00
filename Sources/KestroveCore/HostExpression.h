#pragma once

#include <optional>
#include <string>
#include <string_view>

struct sqlite3;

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

// The expression's value for plain ASCII text without NUL, the form of nearly every stored URL; none
// for anything else.
std::optional<std::string_view> asciiHost(std::string_view url);

// The same value, worked out in code where `asciiHost` gives it and by the expression otherwise: for
// statements that compute the host of every row they read rather than seek it in the index. Needs
// `installHostFunction` on the connection.
std::string computedHostExpression(std::string_view column = "url");
void installHostFunction(sqlite3* db);

} // namespace kestrove
