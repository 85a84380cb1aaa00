#pragma once

// The Safari tab channel's vocabulary, compiled into both the application and its Safari extension:
// keep this file free of everything but the standard library and nlohmann-json.

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrove {

// One shared Safari tab.
struct SafariTabEntry {
    std::int64_t window = 0; // from 1
    std::int64_t index = 0;  // from 1
    std::string url;
    std::string title;
};

// The answer to an inventory request: the content of the snapshot file.
struct SafariTabSnapshot {
    std::string requestID;
    std::chrono::system_clock::time_point capturedAt;
    std::vector<SafariTabEntry> tabs;
};

// The answer to a close or focus request.
struct SafariTabActionResult {
    std::string requestID;
    bool applied = false;
};

namespace SafariTabWire {

inline constexpr std::string_view groupID = "group.com.plumhallow.kestrove";
inline constexpr std::string_view fileName = "safari-tabs.json";
inline constexpr std::string_view defaultHostBundleID = "com.plumhallow.kestrove";

std::string extensionID(std::string_view hostBundleID);

// Whether the text is a UUID in its hyphenated form (either letter case).
bool isRequestID(std::string_view requestID);

// "safari-tab-action-<id>.json". The id arrives from the other program and becomes part of a path,
// so only UUID text is accepted; anything else gives none and no file may be read or written.
std::optional<std::string> actionFileName(std::string_view requestID);

// The entry for a tab that may be shared: a known non-private tab at a real position with an http or
// https URL; none for everything else.
std::optional<SafariTabEntry> regularEntry(std::int64_t window,
                                           std::int64_t index,
                                           std::optional<bool> isPrivate,
                                           const std::optional<std::string>& url,
                                           const std::optional<std::string>& title);

// Times travel as seconds (with fraction) since 2001-01-01 00:00:00 UTC.
double referenceSeconds(std::chrono::system_clock::time_point date);
// None for a value that is not finite or lies outside the clock's range.
std::optional<std::chrono::system_clock::time_point> dateFromReferenceSeconds(double seconds);

// Compact JSON text of each record.
std::string encode(const SafariTabSnapshot& snapshot);
std::string encode(const SafariTabActionResult& result);
// None for text that is not JSON, lacks a key or has a value of the wrong type.
std::optional<SafariTabSnapshot> decodeSnapshot(std::string_view text);
std::optional<SafariTabActionResult> decodeActionResult(std::string_view text);

} // namespace SafariTabWire

// JSON forms; reading throws nlohmann::json::exception for an invalid record.
void to_json(nlohmann::json& json, const SafariTabEntry& entry);
void from_json(const nlohmann::json& json, SafariTabEntry& entry);
void to_json(nlohmann::json& json, const SafariTabSnapshot& snapshot);
void from_json(const nlohmann::json& json, SafariTabSnapshot& snapshot);
void to_json(nlohmann::json& json, const SafariTabActionResult& result);
void from_json(const nlohmann::json& json, SafariTabActionResult& result);

} // namespace kestrove
