#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace kestrove {

// Microseconds since 1970 in 64 bits: about ±292,000 years, so every time a browser writes
// (Chromium's microseconds since 1601, Firefox's since 1970, Safari's seconds since 2001) converts
// exactly. The clock's own time point counts nanoseconds and ends in 1677 and 2262.
using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::microseconds>;

// The clock's time as a Date.
inline Date dateOf(std::chrono::system_clock::time_point time) {
    return std::chrono::floor<std::chrono::microseconds>(time);
}

// The one text form of stored times: UTC with milliseconds, "2026-12-16T09:30:00.250Z". All stored
// times have this fixed width, so comparing the texts orders the times.
namespace ISO8601 {

// The span that form can write: the years 0000 to 9999.
inline constexpr Date earliest{std::chrono::sys_days{std::chrono::year{0} / 1 / 1}};
inline constexpr Date latest{std::chrono::sys_days{std::chrono::year{10000} / 1 / 1} -
                             std::chrono::microseconds{1}};
inline bool holds(Date date) {
    return date >= earliest && date <= latest;
}

// A time outside the span is written as its nearer end, so the text keeps its width and order.
std::string format(Date date);
template <class Duration>
std::string format(std::chrono::time_point<std::chrono::system_clock, Duration> date) {
    return format(std::chrono::floor<std::chrono::microseconds>(date));
}
// Accepts the internet date-time form with fractional seconds and a "Z" or "±hh:mm" zone, for a time
// inside the span; anything else gives no date.
std::optional<Date> parse(std::string_view text);

} // namespace ISO8601

} // namespace kestrove
