#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestrove {

using Date = std::chrono::system_clock::time_point;

// The one text form of stored times: UTC with milliseconds, "2026-12-16T09:30:00.250Z". All stored
// times have this fixed width, so comparing the texts orders the times.
namespace ISO8601 {
std::string format(Date date);
// Accepts the internet date-time form with fractional seconds and a "Z" or "±hh:mm" zone; anything
// else gives no date.
std::optional<Date> parse(std::string_view text);
} // namespace ISO8601

} // namespace kestrove
