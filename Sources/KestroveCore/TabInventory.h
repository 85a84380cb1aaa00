#pragma once

#include "KestroveCore/BrowserKind.h"
#include "Platform/Scripting.h"
#include "Platform/Services.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kestrove {

// One open tab. Its identity is positional and valid only until the next listing.
struct BrowserTab {
    BrowserKind browser = BrowserKind::chrome;
    std::int64_t window = 0; // from 1
    std::int64_t index = 0;  // from 1
    std::string url;
    std::string title;

    // "chrome|1|2"
    std::string id() const;
    // The URL's host, or the whole URL text when it has none.
    std::string host() const;

    bool operator==(const BrowserTab&) const = default;
};

// The drag form: all five keys required when reading; throws nlohmann::json::exception otherwise.
void to_json(nlohmann::json& json, const BrowserTab& tab);
void from_json(const nlohmann::json& json, BrowserTab& tab);

// One browser's tabs, or the outcome of a tab action (an empty tab list means it succeeded).
struct TabSourceState {
    enum class Kind { tabs, failed, notRunning, noWindows, needsConsent, unsupported };

    Kind kind = Kind::tabs;
    std::vector<BrowserTab> tabs; // tabs
    std::string message;          // failed

    static TabSourceState withTabs(std::vector<BrowserTab> tabs) { return {Kind::tabs, std::move(tabs), {}}; }
    static TabSourceState failed(std::string message) { return {Kind::failed, {}, std::move(message)}; }
    static TabSourceState notRunning() { return {Kind::notRunning, {}, {}}; }
    static TabSourceState noWindows() { return {Kind::noWindows, {}, {}}; }
    static TabSourceState needsConsent() { return {Kind::needsConsent, {}, {}}; }
    static TabSourceState unsupported() { return {Kind::unsupported, {}, {}}; }

    bool operator==(const TabSourceState&) const = default;
};

// Lists and acts on the tabs of the scriptable Chromium-family browsers. Every call blocks while the
// browser answers.
namespace TabInventory {

struct Entry {
    BrowserKind kind;
    TabSourceState state;
    bool operator==(const Entry&) const = default;
};

// Google Chrome's tabs when Chrome is installed; otherwise nothing.
std::vector<Entry> inventory(const platform::Services& services);
// Asks for consent without prompting before listing.
TabSourceState state(const platform::Services& services, BrowserKind kind);
// May show the system's consent prompt; true when consent is granted.
bool requestConsent(const platform::Services& services, BrowserKind kind);
TabSourceState close(const platform::Services& services, const BrowserTab& tab);
TabSourceState focus(const platform::Services& services, const BrowserTab& tab);

// None for Safari and Firefox.
std::optional<std::string> listScript(BrowserKind kind);
// The tabs the browser listed that have a URL, in order.
std::vector<BrowserTab> tabs(const std::vector<platform::ListedTab>& listed, BrowserKind browser);

} // namespace TabInventory

} // namespace kestrove
