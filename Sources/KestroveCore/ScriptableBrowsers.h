#pragma once

#include <string>
#include <string_view>

namespace kestrove::ScriptableBrowsers {

// What scripts rely on from the scriptable browsers: how they are addressed and what the error
// numbers mean.

// A script or consent query refused because this program lacks Automation consent.
inline constexpr int consentMissing = -1743;
// Consent was never asked for: the user would have to be asked.
inline constexpr int consentWouldRequireUser = -1744;
// The process ended before it could answer.
inline constexpr int processNotFound = -600;

// An AppleScript string literal of the text: enclosed in double quotes, with backslashes and double
// quotes escaped.
std::string quoted(std::string_view text);
// "tell application id " and the quoted bundle identifier: the first line of every script.
std::string tellApplication(std::string_view bundleID);

} // namespace kestrove::ScriptableBrowsers
